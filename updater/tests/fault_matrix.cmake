# The fault matrix: the whole program run as a separate process against the emulated unit with
# Debian's dfu-util, or against the stand-in script where a fault cannot be made otherwise; one
# CTest entry per row. docs/fault_matrix.md lists the rows and what the program did. Included
# from updater/tests/CMakeLists.txt after the emulated unit.

# The program's main() with a remote control: the user's actions on standard input, what the
# window shows on standard output.
add_executable(fault_matrix_program fault_matrix_program.cpp)
target_link_libraries(fault_matrix_program PRIVATE test_support_program Qt5::Test)
target_compile_options(fault_matrix_program PRIVATE ${UPDATER_WARNINGS})

add_library(fault_matrix_support STATIC
    support/fault_matrix.cpp
    support/program_process.cpp
)
target_link_libraries(fault_matrix_support PUBLIC
    updater_base test_support emulated_unit_control Qt5::Test)
target_compile_definitions(fault_matrix_support PRIVATE
    FAULT_MATRIX_PROGRAM="$<TARGET_FILE:fault_matrix_program>"
    FAKE_DFU_UTIL="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/fake_dfu_util.sh")
target_compile_options(fault_matrix_support PRIVATE ${UPDATER_WARNINGS})
add_dependencies(fault_matrix_support fault_matrix_program)

# The emulated unit's faults that the matrix added, checked against Debian's dfu-util.
updater_test(tst_emulated_unit_faults updater_base)
target_link_libraries(tst_emulated_unit_faults PRIVATE emulated_unit_control)
target_compile_definitions(tst_emulated_unit_faults PRIVATE SYSTEM_DFU_UTIL="${DFU_UTIL_PROGRAM}")

# One executable per family of rows; each row ("function:row", or a function without rows) is a
# CTest entry of its own, so that CTest spreads the rows over the cores.
function(fault_matrix_test name)
    add_executable(${name} ${name}.cpp)
    target_link_libraries(${name} PRIVATE fault_matrix_support)
    target_compile_options(${name} PRIVATE ${UPDATER_WARNINGS})
    set(per_case_label fault_matrix)
    updater_test_per_case(${name} ${ARGN}) # also checks that every row is registered
endfunction()

fault_matrix_test(tst_fault_matrix_unit
    "unplugged_during_command:listing"
    "unplugged_during_command:OTP read"
    "unplugged_during_command:information read"
    "unplugged_during_command:write"
    "unplugged_during_command:read-back"
    "unplugged_in_a_judged_state:B6 verified"
    "unplugged_in_a_judged_state:B7 differs"
    unplugged_after_the_click_before_the_write
    unplugged_in_verification_before_the_read_back
    "replaced_by_another_unit:B1 while read"
    "replaced_by_another_unit:B2 offered"
    "replaced_by_another_unit:B3 after the click"
    "replaced_by_another_unit:B4 verifying"
    "replaced_by_another_unit:B4 verifying, GUI late"
    "replaced_by_another_unit:B6 verified"
    "replaced_by_another_unit:B7 differs"
    "replaced_by_another_unit:B8 other product"
    "replaced_by_another_unit:B9 blank OTP"
    "second_unit_during_verification:before the read-back"
    "second_unit_during_verification:while the read-back runs"
    "same_unit_plugged_back_in:between two scans"
    "same_unit_plugged_back_in:a scan saw it gone"
    "write_failing_at_block:first block"
    "write_failing_at_block:last block"
    read_back_shorter_than_the_image
    slow_unit
)

fault_matrix_test(tst_fault_matrix_tool
    "tool_that_cannot_be_started:missing"
    "tool_that_cannot_be_started:not executable"
    "tool_exiting_non_zero:listing"
    "tool_exiting_non_zero:OTP read"
    "tool_exiting_non_zero:information read"
    "tool_exiting_non_zero:write"
    "tool_exiting_non_zero:read-back"
    "tool_printing_garbage:instead of the listing"
    "tool_printing_garbage:NUL ahead of the listing"
    "tool_printing_garbage:lines ahead of every output"
    tool_hanging_past_the_time_limit
    read_back_longer_than_the_image
    "tool_killed_mid_command:OTP read"
    "tool_killed_mid_command:information read"
    "tool_killed_mid_command:write"
    "tool_killed_mid_command:read-back"
)

fault_matrix_test(tst_fault_matrix_ending
    "termination_signal_while_a_command_runs:write"
    "termination_signal_while_a_command_runs:read-back"
    escape_while_the_write_runs
    temporary_directory_with_spaces_and_quotes
)

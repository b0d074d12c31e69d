# The emulated unit's own test: Debian's dfu-util, and the program's carried copy of it, against
# the emulated STM32 boot loader.
updater_test(tst_emulated_unit updater_base)
target_link_libraries(tst_emulated_unit PRIVATE emulated_unit_control)
get_directory_property(carried_dfu_util
    DIRECTORY ${PROJECT_SOURCE_DIR}/updater/software DEFINITION CARRIED_DFU_UTIL)
target_compile_definitions(tst_emulated_unit PRIVATE
    SYSTEM_DFU_UTIL="${DFU_UTIL_PROGRAM}"
    CARRIED_DFU_UTIL="${carried_dfu_util}")

# The whole program with its carried dfu-util against the emulated unit: one process per case,
# since start-up runs once per process.
add_executable(tst_end_to_end_dfu_util tst_end_to_end_dfu_util.cpp)
target_link_libraries(tst_end_to_end_dfu_util PRIVATE
    test_support_program emulated_unit_control Qt5::Test)
target_compile_options(tst_end_to_end_dfu_util PRIVATE ${UPDATER_WARNINGS})
updater_test_per_case(tst_end_to_end_dfu_util
    older_revision_is_upgraded_and_verified
    up_to_date_unit_is_verified_without_a_write
    leave_without_answer_is_still_verified
    corrupt_read_back_differs
    write_failing_midway_is_never_done
    "units_that_are_not_offered:blank OTP"
    "units_that_are_not_offered:other product"
    "units_that_are_not_offered:two units"
    "units_that_are_not_offered:unreadable OTP"
    "unplugging_in_connected_states:upgrade offered"
    "unplugging_in_connected_states:other product"
    "unplugging_in_connected_states:blank OTP")

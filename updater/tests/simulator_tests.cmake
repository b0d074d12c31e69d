# The simulator: the command lines that the program gives the script, and the script itself
# playing the unit. Included from updater/tests/CMakeLists.txt.

# Built with its own copy of the simulator set-up, whose simulator directory is a directory of
# this test: a recording stand-in put there runs exactly where the program runs the script. The
# copy's definitions take the place of the library's (the linker then takes no object of the
# library for them).
updater_test(tst_simulator_command_lines updater_base)
target_sources(tst_simulator_command_lines PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/../software/dfu/simulator.cpp)
target_compile_definitions(tst_simulator_command_lines PRIVATE
    UPDATER_SIMULATOR_DIR="${CMAKE_CURRENT_BINARY_DIR}/simulator_stand_in"
    UPDATER_SIMULATOR_IMAGES_DIR="${CMAKE_CURRENT_BINARY_DIR}/simulator_stand_in/images")

# The real script, driven through the device operations; it needs the simulated units' images.
updater_test(tst_simulator updater_base)
add_dependencies(tst_simulator simulator_images)

# The whole program against the simulated unit: one process per story, since start-up runs once
# per process.
add_executable(tst_end_to_end tst_end_to_end.cpp)
target_link_libraries(tst_end_to_end PRIVATE test_support_program Qt5::Test)
target_compile_options(tst_end_to_end PRIVATE ${UPDATER_WARNINGS})
add_dependencies(tst_end_to_end simulator_images)
updater_test_per_case(tst_end_to_end
    older_revision_is_upgraded_and_verified
    up_to_date_unit_is_verified_at_once
    differing_read_back_offers_the_upgrade_again
    failed_write_offers_the_upgrade_again
    unknown_revision_is_shown_and_offered
    "units_that_are_not_offered:blank OTP"
    "units_that_are_not_offered:other product"
    "units_that_are_not_offered:two units"
    "units_that_are_not_offered:unreadable OTP"
    "units_that_are_not_offered:no unit")

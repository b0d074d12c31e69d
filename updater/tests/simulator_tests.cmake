# The simulator: the command lines that the program gives the script, and the script itself
# playing the unit. Included from updater/tests/CMakeLists.txt.

# Built with its own copy of the simulator set-up, whose simulator directory is a directory of
# this test: a recording stand-in put there runs exactly where the program runs the script. The
# copy's definitions take the place of the library's (the linker then takes no object of the
# library for them).
updater_test(tst_simulator_command_lines)
target_sources(tst_simulator_command_lines PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/../software/dfu/simulator.cpp)
target_compile_definitions(tst_simulator_command_lines PRIVATE
    UPDATER_SIMULATOR_DIR="${CMAKE_CURRENT_BINARY_DIR}/simulator_stand_in"
    UPDATER_SIMULATOR_IMAGES_DIR="${CMAKE_CURRENT_BINARY_DIR}/simulator_stand_in/images")

# The real script, driven through the device operations; it needs the simulated units' images.
updater_test(tst_simulator)
add_dependencies(tst_simulator simulator_images)

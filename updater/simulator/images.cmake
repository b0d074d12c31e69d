# The firmware images that the simulated units hold, made by the project's firmware generator.
# The simulator script finds them through DFU_UTIL_SIMULATOR_IMAGES, which the program sets to
# this directory when it uses the simulator.
#
# Included from updater/software/CMakeLists.txt after the targets updater_base, updater and
# updater_carried_files, and after resources.cmake (FIRMWARE_BIN, the carried image).

set(SIMULATOR_IMAGES_DIR ${CMAKE_CURRENT_BINARY_DIR}/simulator_images)
file(MAKE_DIRECTORY ${SIMULATOR_IMAGES_DIR})

# An older revision of the carried product: the unit that a first run upgrades.
set(SIMULATOR_IMAGE_OLDER ${SIMULATOR_IMAGES_DIR}/R7_B4.bin)
add_custom_command(
    OUTPUT ${SIMULATOR_IMAGE_OLDER}
    COMMAND make_firmware --type 43 --revision B4 --name "R7 Vantix"
            --bin ${SIMULATOR_IMAGE_OLDER}
    DEPENDS make_firmware
    COMMENT "Making the simulated unit's R7 B4 image"
    VERBATIM)

# Another product, which the tool must not offer to upgrade.
set(SIMULATOR_IMAGE_OTHER ${SIMULATOR_IMAGES_DIR}/Zeno-5_A3.bin)
add_custom_command(
    OUTPUT ${SIMULATOR_IMAGE_OTHER}
    COMMAND make_firmware --type 4 --revision A3 --name "Brelmor Zeno-5"
            --bin ${SIMULATOR_IMAGE_OTHER}
    DEPENDS make_firmware
    COMMENT "Making the simulated unit's Zeno-5 A3 image"
    VERBATIM)

# An up-to-date unit holds exactly the carried image, whatever revision that is.
set(SIMULATOR_IMAGE_CARRIED ${SIMULATOR_IMAGES_DIR}/carried.bin)
add_custom_command(
    OUTPUT ${SIMULATOR_IMAGE_CARRIED}
    COMMAND ${CMAKE_COMMAND} -E copy ${FIRMWARE_BIN} ${SIMULATOR_IMAGE_CARRIED}
    DEPENDS ${FIRMWARE_BIN}
    COMMENT "Copying the carried image for the simulated up-to-date unit"
    VERBATIM)

add_custom_target(simulator_images ALL
    DEPENDS ${SIMULATOR_IMAGE_OLDER} ${SIMULATOR_IMAGE_OTHER} ${SIMULATOR_IMAGE_CARRIED})
# The carried image is made for the resource bundle; build it there once, not in two targets.
add_dependencies(simulator_images updater_carried_files)
add_dependencies(updater simulator_images)
# The package installs the images beside the script (packaging/CMakeLists.txt).
if(UPDATER_PACKAGE)
    set(UPDATER_SIMULATOR_IMAGES_DIR ${UPDATER_SIMULATOR_FROM_PROGRAM}/images)
else()
    set(UPDATER_SIMULATOR_IMAGES_DIR ${SIMULATOR_IMAGES_DIR})
endif()
target_compile_definitions(updater_base PRIVATE
    UPDATER_SIMULATOR_IMAGES_DIR="${UPDATER_SIMULATOR_IMAGES_DIR}")

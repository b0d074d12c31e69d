# The three carried bundles. Everything in them is made at build time from code and Debian
# packages, then compiled in by rcc.

set(CARRIED_DIR ${CMAKE_CURRENT_BINARY_DIR}/carried)
set(RESOURCE_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/resources)
file(MAKE_DIRECTORY ${CARRIED_DIR})

# --- dfu_util_mac: Debian's dfu-util and the libusb it links, loading the library from its own
# directory once extracted.
find_program(DFU_UTIL_PROGRAM dfu-util PATHS /usr/bin NO_DEFAULT_PATH)
find_program(DFU_UTIL_PROGRAM dfu-util)
if(NOT DFU_UTIL_PROGRAM)
    message(FATAL_ERROR "dfu-util not found: the tool carries Debian's dfu-util. "
                        "Install it with: apt-get install dfu-util")
endif()
find_program(PATCHELF_PROGRAM patchelf)
if(NOT PATCHELF_PROGRAM)
    message(FATAL_ERROR "patchelf not found: it sets the carried dfu-util's run path. "
                        "Install it with: apt-get install patchelf")
endif()
if(APPLE)
    set(LIBUSB_NAME libusb-1.0.0.dylib)
else()
    set(LIBUSB_NAME libusb-1.0.so.0)
endif()
set(CARRIED_DFU_UTIL ${CARRIED_DIR}/dfu-util)
set(CARRIED_LIBUSB ${CARRIED_DIR}/${LIBUSB_NAME})
add_custom_command(
    OUTPUT ${CARRIED_DFU_UTIL} ${CARRIED_LIBUSB}
    COMMAND ${CMAKE_COMMAND} -DDFU_UTIL=${DFU_UTIL_PROGRAM} -DPATCHELF=${PATCHELF_PROGRAM}
            -DLIBUSB_NAME=${LIBUSB_NAME} -DOUT_DIR=${CARRIED_DIR}
            -P ${RESOURCE_SOURCE_DIR}/carry_dfu_util.cmake
    DEPENDS ${DFU_UTIL_PROGRAM} ${RESOURCE_SOURCE_DIR}/carry_dfu_util.cmake
    COMMENT "Carrying dfu-util and ${LIBUSB_NAME}"
    VERBATIM)

# --- resources: the firmware image in two forms, the background picture, the GUI settings.
set(FIRMWARE_BIN ${CARRIED_DIR}/firmware.bin)
set(FIRMWARE_DFU ${CARRIED_DIR}/firmware.dfu)
set(BACKGROUND_JPG ${CARRIED_DIR}/background.jpg)
set(SETTINGS_JSON ${RESOURCE_SOURCE_DIR}/settings_GUI.json)
add_custom_command(
    OUTPUT ${FIRMWARE_BIN} ${FIRMWARE_DFU}
    COMMAND make_firmware --type 43 --revision B5 --name "R7 Vantix"
            --bin ${FIRMWARE_BIN} --dfu ${FIRMWARE_DFU}
    DEPENDS make_firmware
    COMMENT "Making the carried firmware image"
    VERBATIM)
add_custom_command(
    OUTPUT ${BACKGROUND_JPG}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:paint_background> ${BACKGROUND_JPG}
    DEPENDS paint_background
    COMMENT "Painting the background picture"
    VERBATIM)

# --- fonts: one open-licensed family from Debian, under the names the window loads.
set(FONT_DIR /usr/share/fonts/opentype/inter)
set(FONT_REGULAR ${FONT_DIR}/Inter-Regular.otf)
set(FONT_BOLD ${FONT_DIR}/Inter-Bold.otf)
set(FONT_LICENSE /usr/share/doc/fonts-inter/copyright)
foreach(font_file IN ITEMS ${FONT_REGULAR} ${FONT_BOLD} ${FONT_LICENSE})
    if(NOT EXISTS ${font_file})
        message(FATAL_ERROR "${font_file} not found: the window's fonts come from Debian's "
                            "Inter family. Install it with: apt-get install fonts-inter")
    endif()
endforeach()

set(CARRIED_QRC_FILES)
foreach(bundle IN ITEMS fonts dfu_util_mac resources)
    configure_file(${RESOURCE_SOURCE_DIR}/${bundle}.qrc.in ${CARRIED_DIR}/${bundle}.qrc @ONLY)
    list(APPEND CARRIED_QRC_FILES ${CARRIED_DIR}/${bundle}.qrc)
endforeach()
qt_add_resources(CARRIED_RESOURCE_SOURCES ${CARRIED_QRC_FILES})

# Copies dfu-util and the libusb it links into OUT_DIR and makes the copy look for the library
# in its own directory first, as the macOS build of the tool does.
# Inputs: DFU_UTIL, PATCHELF, LIBUSB_NAME, OUT_DIR.

execute_process(COMMAND ldd ${DFU_UTIL} OUTPUT_VARIABLE linked RESULT_VARIABLE ldd_result)
string(REGEX MATCH "libusb-1\\.0\\.so\\.0 => ([^ \n]+)" found "${linked}")
if(NOT ldd_result EQUAL 0 OR NOT found)
    message(FATAL_ERROR "Cannot find the libusb that ${DFU_UTIL} links:\n${linked}")
endif()
get_filename_component(libusb_file ${CMAKE_MATCH_1} REALPATH)

file(COPY_FILE ${DFU_UTIL} ${OUT_DIR}/dfu-util)
file(COPY_FILE ${libusb_file} ${OUT_DIR}/${LIBUSB_NAME})
execute_process(COMMAND ${PATCHELF} --set-rpath $ORIGIN ${OUT_DIR}/dfu-util
                RESULT_VARIABLE patch_result)
if(NOT patch_result EQUAL 0)
    message(FATAL_ERROR "patchelf could not set the run path of ${OUT_DIR}/dfu-util")
endif()

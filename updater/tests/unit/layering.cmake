# Checks that the libraries keep to their layers (updater/software/CMakeLists.txt): the base
# neither links Qt's Widgets (Qt::Widgets, Qt6::Widgets or Qt5::Widgets) nor includes from gui/
# or app/, and gui/ never includes from app/.
# Inputs: SOFTWARE_DIR (updater/software), BASE_USAGE and GUI_USAGE (files naming what each
# library links and the compile definitions it gets from all it links, directly or not).

set(failures)

# Qt's Widgets target brings QT_WIDGETS_LIB to everything that links it, however indirectly. The
# GUI library must show it, or this check would no longer see anything.
file(READ ${BASE_USAGE} base_usage)
file(READ ${GUI_USAGE} gui_usage)
if(base_usage MATCHES "Qt[56]?::Widgets|QT_WIDGETS_LIB")
    string(REGEX REPLACE "[;\n]+" " " shown "${base_usage}")
    list(APPEND failures "updater_base links Qt's Widgets: ${shown}")
endif()
if(NOT gui_usage MATCHES "QT_WIDGETS_LIB")
    list(APPEND failures "updater_gui shows no QT_WIDGETS_LIB: the check above sees nothing")
endif()

# check_includes(DIRS... FORBIDDEN regex): every quoted include in DIRS naming a forbidden layer.
function(check_includes forbidden)
    foreach(dir IN LISTS ARGN)
        file(GLOB_RECURSE sources ${SOFTWARE_DIR}/${dir}/*.h ${SOFTWARE_DIR}/${dir}/*.cpp)
        foreach(source IN LISTS sources)
            file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
            foreach(include IN LISTS includes)
                if(include MATCHES "\"(.*/)?(${forbidden})/")
                    file(RELATIVE_PATH name ${SOFTWARE_DIR} ${source})
                    list(APPEND failures "${name}: ${include}")
                endif()
            endforeach()
        endforeach()
    endforeach()
    set(failures ${failures} PARENT_SCOPE)
endfunction()

check_includes("app|gui" device dfu files presentation settings state_machines)
check_includes("app" gui)

if(failures)
    string(REPLACE ";" "\n  " report "${failures}")
    message(FATAL_ERROR "Layering broken:\n  ${report}")
endif()
message(STATUS "Layering kept")

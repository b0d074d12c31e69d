# Checks the udev rule that gives the logged-in user access to a unit in DFU mode. Debian 12's
# udevadm (252) has no "verify" subcommand, so the rule is checked here: exactly one rule line,
# for USB vendor 0483, product df11, adding the uaccess tag; and a file number below 73, where
# systemd's 73-seat-late.rules turns that tag into access for the user.
# Input: RULES_FILE.

set(failures)

get_filename_component(name ${RULES_FILE} NAME)
if(NOT name MATCHES "^([0-9][0-9])-.*\\.rules$")
    list(APPEND failures "${name}: not named NN-NAME.rules")
elseif(NOT CMAKE_MATCH_1 LESS 73)
    list(APPEND failures "${name}: number ${CMAKE_MATCH_1} is not below 73")
endif()

# Every line that is neither blank nor a comment is a rule.
file(STRINGS ${RULES_FILE} lines)
set(rules)
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*(#|$)")
        list(APPEND rules "${line}")
    endif()
endforeach()
list(LENGTH rules count)
if(NOT count EQUAL 1)
    list(APPEND failures "${name}: ${count} rule lines instead of 1")
else()
    set(wanted [[^SUBSYSTEM=="usb", ATTR{idVendor}=="0483", ATTR{idProduct}=="df11", TAG\+="uaccess"$]])
    if(NOT rules MATCHES "${wanted}")
        list(APPEND failures "${name}: unexpected rule: ${rules}")
    endif()
endif()

if(failures)
    string(REPLACE ";" "\n" text "${failures}")
    message(FATAL_ERROR "${text}")
endif()
message(STATUS "${name}: one rule, vendor 0483, product df11, TAG+=\"uaccess\"")

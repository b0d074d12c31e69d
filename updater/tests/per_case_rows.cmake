# Checks that CTest runs every row of a test program registered one case at a time
# (updater_test_per_case): the rows that the program lists (-datatags) must be the rows
# registered.
# Inputs: PROGRAM (the test executable), ROWS_FILE (the registered rows, one a line).

execute_process(COMMAND ${PROGRAM} -datatags OUTPUT_VARIABLE listed RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} -datatags failed: ${result}")
endif()

# Lines read "<class> <function>" or "<class> <function> <row>".
string(REPLACE "\n" ";" lines "${listed}")
set(rows)
foreach(line IN LISTS lines)
    if(line MATCHES "^[A-Za-z0-9_]+ ([A-Za-z0-9_]+)( (.+))?$")
        set(function ${CMAKE_MATCH_1})
        if(function STREQUAL "initTestCase" OR function STREQUAL "cleanupTestCase")
            continue()
        endif()
        if(CMAKE_MATCH_3)
            list(APPEND rows "${function}:${CMAKE_MATCH_3}")
        else()
            list(APPEND rows "${function}")
        endif()
    endif()
endforeach()

file(STRINGS ${ROWS_FILE} registered)
list(SORT rows)
list(SORT registered)
if(NOT rows STREQUAL registered)
    set(missing ${rows})
    list(REMOVE_ITEM missing ${registered})
    set(stale ${registered})
    list(REMOVE_ITEM stale ${rows})
    message(FATAL_ERROR "Rows of ${PROGRAM} not registered with CTest: ${missing}\n"
                        "Registered rows that do not exist: ${stale}")
endif()

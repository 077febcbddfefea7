# SPDX-License-Identifier: Apache-2.0
# Fails unless the half conversion tables are read-only data of the library
# and the objects that hold the half code carry no static constructors: the
# library must run no code of its own when it is loaded.
# Arguments: -DNM=<nm> -DREADELF=<readelf> -DLIBRARY=<shared library>
#            -DOBJECTS=<list of the library's object files>
foreach(object IN LISTS OBJECTS)
    if(NOT object MATCHES "Half[^/]*\\.o$")
        continue()
    endif()
    set(found TRUE)
    execute_process(COMMAND ${READELF} -S -W ${object} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "cannot read ${object}")
    endif()
    if(sections MATCHES "\\.init_array|\\.ctors")
        message(FATAL_ERROR "${object} has static constructors")
    endif()
endforeach()
if(NOT found)
    message(FATAL_ERROR "no half objects among the library objects")
endif()

execute_process(COMMAND ${NM} -C ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot read ${LIBRARY}")
endif()
foreach(table toFloatData toHalfData exponentData)
    # Lower case: local to the library, upper case would mean exported.
    if(NOT symbols MATCHES "[0-9a-f]+ r TEV::half::${table}\n")
        message(FATAL_ERROR "TEV::half::${table} is not hidden read-only data in ${LIBRARY}")
    endif()
endforeach()

# SPDX-License-Identifier: Apache-2.0
# cmake -DNM=... (-DREADELF=... | -DOBJDUMP=...) "-DOBJECTS=<objects of tev_core>"
#       "-DKERNELS=<kernel sources>" -P CheckKernelObjects.cmake
#
# Fails when an object built with instruction-set flags defines a weak or
# comdat symbol. The linker keeps one copy of such a symbol for the whole
# library, perhaps this one, compiled for instructions that only some
# processors have; every caller would then run it. The kernel files include
# only headers without inline code of the library, and this keeps them so.
#
# ELF objects are read with nm (weak and unique symbols) and readelf (COMDAT
# groups), COFF objects with nm and objdump (link-once sections). Exempt are
# what the compiler itself adds to objects: the thunks of 32-bit x86 code
# that read the program counter (the same few instructions in every object,
# built for no instruction set) and the pointer to the C++ run time's
# exception personality routine (data, not code).

set(exempt "^(__x86\\.get_pc_thunk\\.[a-z]+|DW\\.ref\\.__gxx_personality_v0)$")

set(failures "")
list(LENGTH KERNELS kernel_count)
if(kernel_count EQUAL 0)
    message(FATAL_ERROR "no kernel sources given")
endif()
foreach(kernel IN LISTS KERNELS)
    set(object "")
    foreach(candidate IN LISTS OBJECTS)
        if(candidate MATCHES "/${kernel}\\.(o|obj)$")
            set(object ${candidate})
        endif()
    endforeach()
    if(NOT object)
        message(FATAL_ERROR "no object file of ${kernel} among the library's objects")
    endif()

    execute_process(COMMAND ${NM} -P --defined-only ${object}
        OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${NM} failed on ${object}")
    endif()
    string(REPLACE "\n" ";" symbols "${symbols}")
    foreach(line IN LISTS symbols)
        # name type [value size]
        if(line MATCHES "^([^ ]+) ([WwVvu])( |$)")
            set(name ${CMAKE_MATCH_1})
            if(NOT name MATCHES "${exempt}")
                string(APPEND failures "  ${kernel}: weak symbol ${name}\n")
            endif()
        endif()
    endforeach()

    if(READELF)
        execute_process(COMMAND ${READELF} -gW ${object} OUTPUT_VARIABLE groups RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "${READELF} failed on ${object}")
        endif()
        string(REPLACE "\n" ";" groups "${groups}")
        foreach(line IN LISTS groups)
            if(line MATCHES "^COMDAT group section \\[ *[0-9]+\\] `[^']*' \\[([^]]+)\\]")
                set(name ${CMAKE_MATCH_1})
                if(NOT name MATCHES "${exempt}")
                    string(APPEND failures "  ${kernel}: comdat group of ${name}\n")
                endif()
            endif()
        endforeach()
    else()
        execute_process(COMMAND ${OBJDUMP} -h ${object} OUTPUT_VARIABLE sections RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "${OBJDUMP} failed on ${object}")
        endif()
        # A section line, then its flags on the next line.
        string(REPLACE "\n" ";" sections "${sections}")
        set(section "")
        foreach(line IN LISTS sections)
            if(line MATCHES "^ *[0-9]+ ([^ ]+) ")
                set(section ${CMAKE_MATCH_1})
            elseif(line MATCHES "LINK_ONCE")
                string(APPEND failures "  ${kernel}: link-once (comdat) section ${section}\n")
            endif()
        endforeach()
    endif()
endforeach()

if(failures)
    message(FATAL_ERROR "objects built with instruction-set flags define weak or comdat symbols; "
        "keep inline code of the library out of these files:\n${failures}")
endif()
list(JOIN KERNELS ", " checked)
message(STATUS "no weak or comdat symbols in ${checked}")

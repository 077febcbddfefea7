# SPDX-License-Identifier: Apache-2.0
# Warning set shared by the library, its tests and its benchmarks.
function(tev_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(TEV_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# Every rounding rule of the library assumes that multiplies and adds are
# rounded one by one; fused multiply-add would change results in the last bit.
function(tev_set_fp_rules target)
    target_compile_options(${target} PRIVATE -ffp-contract=off)
endfunction()

# Lays out <dir>/tev_core.h and <dir>/tev_core/... over the source tree, as
# they are installed, so that in-tree code includes exactly what hosts do.
# <dir>/tev_core is a folder of the build tree, so that generated headers
# (Version.h) sit beside links to the subsystem folders of core/. Links where
# the file system has them; copies (refreshed when a header changes, through
# configure_file) where it has not.
function(tev_stage_include_root dir)
    if(IS_SYMLINK ${dir}/tev_core)
        file(REMOVE ${dir}/tev_core)
    endif()
    file(MAKE_DIRECTORY ${dir}/tev_core)
    file(GLOB entries RELATIVE ${PROJECT_SOURCE_DIR}/core CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/core/*.h ${PROJECT_SOURCE_DIR}/core/*)
    list(REMOVE_DUPLICATES entries)
    set(linked 0)
    foreach(entry IN LISTS entries)
        if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/core/${entry} OR entry MATCHES "[.]h$")
            file(CREATE_LINK ${PROJECT_SOURCE_DIR}/core/${entry} ${dir}/tev_core/${entry} RESULT result SYMBOLIC)
            if(NOT result EQUAL 0)
                set(linked 1)
            endif()
        endif()
    endforeach()
    if(linked EQUAL 0)
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/tev_core.h ${dir}/tev_core.h RESULT linked SYMBOLIC)
    endif()
    if(NOT linked EQUAL 0)
        file(GLOB_RECURSE headers RELATIVE ${PROJECT_SOURCE_DIR}/core CONFIGURE_DEPENDS
            ${PROJECT_SOURCE_DIR}/core/*.h)
        foreach(header IN LISTS headers)
            configure_file(${PROJECT_SOURCE_DIR}/core/${header} ${dir}/tev_core/${header} COPYONLY)
        endforeach()
        configure_file(${PROJECT_SOURCE_DIR}/tev_core.h ${dir}/tev_core.h COPYONLY)
    endif()
endfunction()

# tev_add_test_executable(<name> SOURCES <files...> [LIBS <libs...>])
# Builds one GoogleTest executable, for a test command of its own.
function(tev_add_test_executable name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE tev_core::tev_core GTest::gtest GTest::gtest_main ${ARG_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    tev_set_warnings(${name})
    tev_set_fp_rules(${name})
endfunction()

# tev_add_test(<name> SOURCES <files...> [LABELS <labels...>] [LIBS <libs...>]
#               [NO_MEMCHECK <reason>])
# Builds one GoogleTest executable and registers its tests with CTest. Every
# test executable also runs whole under Valgrind's memcheck (label memcheck)
# unless it gives the reason it cannot.
function(tev_add_test name)
    cmake_parse_arguments(ARG "" "NO_MEMCHECK" "SOURCES;LABELS;LIBS" ${ARGN})
    tev_add_test_executable(${name} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS})
    set(props "")
    if(ARG_LABELS)
        set(props PROPERTIES LABELS "${ARG_LABELS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${props})
    if(NOT ARG_NO_MEMCHECK AND NOT "exhaustive" IN_LIST ARG_LABELS)
        tev_add_memcheck(${name})
    endif()
endfunction()

# tev_add_memcheck(<name> [LEAK_KINDS <kinds>])
# Valgrind's memcheck over a whole test executable of the plain native build,
# as the test memcheck.<name> with the label memcheck: any memory error, or a
# leak of the given kinds (definite and indirect by default), fails it.
function(tev_add_memcheck name)
    cmake_parse_arguments(ARG "" "LEAK_KINDS" "" ${ARGN})
    if(NOT ARG_LEAK_KINDS)
        set(ARG_LEAK_KINDS definite,indirect)
    endif()
    if(NOT DEFINED CACHE{TEV_VALGRIND})
        find_program(TEV_VALGRIND valgrind)
    endif()
    if(TEV_VALGRIND AND NOT CMAKE_CROSSCOMPILING AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize"
       AND NOT CMAKE_CXX_FLAGS MATCHES "--coverage")
        add_test(NAME memcheck.${name}
            COMMAND ${TEV_VALGRIND} -q --error-exitcode=1 --leak-check=full
                    --errors-for-leak-kinds=${ARG_LEAK_KINDS}
                    $<TARGET_FILE:${name}>)
        set_tests_properties(memcheck.${name} PROPERTIES LABELS memcheck)
    endif()
endfunction()

# tev_add_benchmark(<name> SOURCES <files...> [LIBS <libs...>])
function(tev_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE tev_core::tev_core benchmark::benchmark ${ARG_LIBS})
    tev_set_warnings(${name})
    tev_set_fp_rules(${name})
endfunction()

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

# tev_add_kernel_source(<file> <instruction-set options...>)
# Adds a kernel file of the current source folder to tev_core itself, so that
# it is built with every setting of the library (warnings, floating-point
# rules, visibility, sanitizers, fuzzing instrumentation), and gives it just
# its instruction-set options on top. Registers it for the test that no
# such object defines a weak or comdat symbol (kernel_objects_*): code that
# the linker may pick for every caller must not use instructions that only
# some processors have.
function(tev_add_kernel_source file)
    set(options ${ARGN})
    # g++ on Windows cannot align the stack to 32 bytes, yet may spill a
    # 256-bit register there with an aligned move: the assembler encodes every
    # aligned vector move as an unaligned one, as fast on aligned data.
    if(WIN32 AND options MATCHES "^-mavx|;-mavx")
        list(APPEND options -Wa,-muse-unaligned-vector-move)
    endif()
    target_sources(tev_core PRIVATE ${file})
    set_source_files_properties(${file} TARGET_DIRECTORY tev_core PROPERTIES COMPILE_OPTIONS "${options}")
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    set_property(GLOBAL APPEND PROPERTY TEV_KERNEL_SOURCES ${path})
endfunction()

# tev_add_test_executable(<name> SOURCES <files...> [LIBS <libs...>])
# Builds one GoogleTest executable, for a test command of its own.
function(tev_add_test_executable name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE tev_core::tev_core GTest::gtest GTest::gtest_main ${ARG_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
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
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
    tev_set_warnings(${name})
    tev_set_fp_rules(${name})
endfunction()

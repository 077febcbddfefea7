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

# Adds the public headers of one subsystem to the library's header set, so
# that they are installed under include/tev_core with their relative paths.
function(tev_public_headers)
    target_sources(tev_core PUBLIC FILE_SET HEADERS
        BASE_DIRS ${PROJECT_SOURCE_DIR}
        FILES ${ARGN})
endfunction()

# tev_add_test(<name> SOURCES <files...> [LABELS <labels...>] [LIBS <libs...>])
# Builds one GoogleTest executable and registers its tests with CTest.
function(tev_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LABELS;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE tev_core::tev_core GTest::gtest GTest::gtest_main ${ARG_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    tev_set_warnings(${name})
    tev_set_fp_rules(${name})
    set(props "")
    if(ARG_LABELS)
        set(props PROPERTIES LABELS "${ARG_LABELS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${props})
endfunction()

# tev_add_benchmark(<name> SOURCES <files...> [LIBS <libs...>])
function(tev_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE tev_core::tev_core benchmark::benchmark ${ARG_LIBS})
    tev_set_warnings(${name})
    tev_set_fp_rules(${name})
endfunction()

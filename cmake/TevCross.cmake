# SPDX-License-Identifier: Apache-2.0
# What a build for another processor or operating system needs beyond the
# toolchain file: Boost's headers, GoogleTest built for the target, and on
# Windows the GCC run time beside the programs.

# ---------------------------------------------------------------- Boost
# The library uses only Boost's header-only parts, so the build machine's
# headers serve every target. Their directory is
# also the host's system include directory, which must never reach a cross
# compiler's search path: expose just the boost/ folder through a link.
set(TEV_BOOST_INCLUDE_DIR /usr/include CACHE PATH
    "Directory holding boost/version.hpp, used by cross builds")
if(NOT EXISTS ${TEV_BOOST_INCLUDE_DIR}/boost/version.hpp)
    message(FATAL_ERROR "No Boost headers in TEV_BOOST_INCLUDE_DIR (${TEV_BOOST_INCLUDE_DIR})")
endif()
file(STRINGS ${TEV_BOOST_INCLUDE_DIR}/boost/version.hpp tev_boost_version_line
     REGEX "^#define BOOST_VERSION [0-9]+$")
string(REGEX REPLACE "^#define BOOST_VERSION ([0-9]+)$" "\\1" tev_boost_version "${tev_boost_version_line}")
if(tev_boost_version LESS 107400)
    message(FATAL_ERROR "Boost 1.74 or later is needed; ${TEV_BOOST_INCLUDE_DIR} has ${tev_boost_version}")
endif()
set(tev_boost_link_dir ${PROJECT_BINARY_DIR}/_deps/boost-include)
file(MAKE_DIRECTORY ${tev_boost_link_dir})
file(CREATE_LINK ${TEV_BOOST_INCLUDE_DIR}/boost ${tev_boost_link_dir}/boost SYMBOLIC)
add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${tev_boost_link_dir})

# ---------------------------------------------------------------- Windows
if(MINGW)
    # Programs find their DLLs in their own folder: keep every program and
    # DLL of the tree in one.
    set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

    # The GCC run time is linked as DLLs and copied beside the programs.
    # A static run time would give the library and each program its own
    # unwinder, and exceptions thrown by the library would not reach the
    # caller's handlers.
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(tev_gcc_runtime libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)
    else()
        set(tev_gcc_runtime libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
    endif()
    set(TEV_GCC_RUNTIME_DLLS "")
    foreach(dll IN LISTS tev_gcc_runtime)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
            message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know ${dll}")
        endif()
        file(REAL_PATH ${path} path)
        list(APPEND TEV_GCC_RUNTIME_DLLS ${path})
    endforeach()
    file(COPY ${TEV_GCC_RUNTIME_DLLS} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    add_link_options(-shared-libgcc)

    # The toolchain files run programs through cmake/toolchains/wine-run.sh.
    # Creating its Wine prefix takes seconds; do it once here rather than in
    # whichever test happens to start first.
    if(TEV_BUILD_TESTS AND CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine-run\\.sh")
        execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} cmd /c exit
                        RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error TIMEOUT 300)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "Wine could not run a program (${result}): ${error}")
        endif()
    endif()
endif()

# ---------------------------------------------------------------- tests
# Listing the tests of an emulated program at build time would need the
# emulator during the build and slows it down; list them when ctest starts.
if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()

# Distributions ship GoogleTest prebuilt for their own architecture only;
# other targets build it from its sources, as a static library.
set(TEV_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources, built for the target by cross builds")

function(tev_build_googletest)
    if(NOT EXISTS ${TEV_GTEST_SOURCE_DIR}/CMakeLists.txt)
        message(FATAL_ERROR "No GoogleTest sources in TEV_GTEST_SOURCE_DIR (${TEV_GTEST_SOURCE_DIR})")
    endif()
    set(BUILD_GMOCK OFF)
    set(INSTALL_GTEST OFF)
    add_subdirectory(${TEV_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL)
    foreach(lib gtest gtest_main)
        if(NOT TARGET GTest::${lib})
            add_library(GTest::${lib} ALIAS ${lib})
        endif()
    endforeach()
endfunction()

# SPDX-License-Identifier: Apache-2.0
# CPack archives from the install rules: `cpack` in a build tree (or
# `cmake --build <dir> --target package`) writes
#   tev_core-<version>-windows-x86.zip / -windows-x64.zip  on the Windows targets
#   tev_core-<version>-linux-<processor>.tar.gz            elsewhere
# each holding both components in the install layout. Debian packages come
# from debian/ instead.

set(CPACK_PACKAGE_NAME tev_core)
set(CPACK_PACKAGE_VENDOR "TEV")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_COMPONENTS_ALL Runtime Development)
# One archive with both components, unpacked straight into a prefix.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(tev_package_system windows-x86)
    else()
        set(tev_package_system windows-x64)
    endif()
else()
    set(CPACK_GENERATOR TGZ)
    string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" tev_package_system)
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SIZEOF_VOID_P EQUAL 4
       AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|i[3-6]86)$")
        set(tev_package_system linux-i386)
    endif()
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${tev_package_system})
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)

include(CPack)
cpack_add_component(Runtime DISPLAY_NAME "Run time"
    DESCRIPTION "The shared library and, on Windows, the GCC run-time DLLs it needs")
cpack_add_component(Development DISPLAY_NAME "Development"
    DESCRIPTION "Headers, import library, CMake package and pkg-config file"
    DEPENDS Runtime)

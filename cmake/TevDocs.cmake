# SPDX-License-Identifier: Apache-2.0
# Target docs: the HTML reference of exactly what a host sees. The
# Development component is installed into a staging prefix of the build tree
# and doxygen reads the headers from there, so internal headers never reach
# the reference and generated headers are part of it. Any doxygen warning
# fails the target (WARN_AS_ERROR in docs/Doxyfile.in).
find_package(Doxygen QUIET)
if(NOT DOXYGEN_FOUND)
    return()
endif()

set(TEV_DOCS_DIR ${CMAKE_CURRENT_BINARY_DIR}/docs)
set(TEV_DOCS_STAGE ${TEV_DOCS_DIR}/stage)
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${TEV_DOCS_DIR}/Doxyfile @ONLY)
add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${TEV_DOCS_STAGE} ${TEV_DOCS_DIR}/html
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_CURRENT_BINARY_DIR}
            --component Development --prefix ${TEV_DOCS_STAGE}
    COMMAND ${DOXYGEN_EXECUTABLE} ${TEV_DOCS_DIR}/Doxyfile
    WORKING_DIRECTORY ${TEV_DOCS_DIR}
    COMMENT "API reference in ${TEV_DOCS_DIR}/html"
    VERBATIM)
# Installing the component needs the built library (its link and export set).
add_dependencies(docs tev_core)

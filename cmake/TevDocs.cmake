# SPDX-License-Identifier: Apache-2.0
# Target docs: the HTML reference of exactly what a host sees, the headers
# under include/, which are installed as they are. Any doxygen warning fails
# the target (WARN_AS_ERROR in docs/Doxyfile.in).
find_package(Doxygen QUIET)
if(NOT DOXYGEN_FOUND)
    return()
endif()

set(TEV_DOCS_DIR ${CMAKE_CURRENT_BINARY_DIR}/docs)
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${TEV_DOCS_DIR}/Doxyfile @ONLY)
add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${TEV_DOCS_DIR}/html
    COMMAND ${DOXYGEN_EXECUTABLE} ${TEV_DOCS_DIR}/Doxyfile
    WORKING_DIRECTORY ${TEV_DOCS_DIR}
    COMMENT "API reference in ${TEV_DOCS_DIR}/html"
    VERBATIM)

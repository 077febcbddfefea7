# SPDX-License-Identifier: Apache-2.0
# Target docs: the HTML reference of exactly what a host sees, the headers
# under include/, which are installed as they are, with the README and the
# pages under docs/. Doxygen shows every warning, then fails the target
# (WARN_AS_ERROR in docs/Doxyfile.in). Without doxygen the target only says how to get it;
# TEV_BUILD_DOCS=ON makes a missing doxygen an error of configure.
option(TEV_BUILD_DOCS "Fail to configure when doxygen, which the docs target needs, is missing" OFF)
find_package(Doxygen QUIET)
if(NOT DOXYGEN_FOUND)
    set(tev_docs_missing "The docs target (API reference) needs doxygen: apt-get install doxygen, then configure again")
    if(TEV_BUILD_DOCS)
        message(FATAL_ERROR "${tev_docs_missing}")
    endif()
    message(STATUS "${tev_docs_missing}")
    add_custom_target(docs
        COMMAND ${CMAKE_COMMAND} -E echo "${tev_docs_missing}"
        COMMAND ${CMAKE_COMMAND} -E false
        VERBATIM)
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

# The settings window's legal texts: licences from the Debian packages' copyright files and the list of packages
# the program is built with, from dpkg-query, written into a source when the build is set up.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(_legal_src "${CMAKE_CURRENT_BINARY_DIR}/generated/legal_texts.cpp")
file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/generated")
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/legal_texts.py "${_legal_src}" "${KESTRAVA_NPM_DIR}"
  RESULT_VARIABLE _legal_rc)
if(NOT _legal_rc EQUAL 0)
  message(FATAL_ERROR "legal texts could not be written")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/legal_texts.py)
target_sources(editor-app PRIVATE "${_legal_src}")

# The built-in CMYK profile's bytes, generated into the build folder and compiled into editor-core.
set(KESTRAVA_CMYK_PROFILE_SOURCE ${CMAKE_BINARY_DIR}/generated/cmyk_profile_data.cpp)
add_custom_command(
  OUTPUT ${KESTRAVA_CMYK_PROFILE_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND cmyk_profile_gen ${KESTRAVA_CMYK_PROFILE_SOURCE}
  DEPENDS cmyk_profile_gen
  COMMENT "Generating the built-in CMYK profile"
  VERBATIM)
target_sources(editor-core PRIVATE ${KESTRAVA_CMYK_PROFILE_SOURCE})

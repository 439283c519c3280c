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

# The generator must give the same bytes on every run.
add_test(NAME cmyk_profile_generator_is_deterministic
  COMMAND ${CMAKE_COMMAND} -DGEN=$<TARGET_FILE:cmyk_profile_gen> -DOUT=${CMAKE_BINARY_DIR}/generated/cmyk_profile_again.cpp
          -DREF=${KESTRAVA_CMYK_PROFILE_SOURCE} -P ${CMAKE_SOURCE_DIR}/tools/cmyk_profile/same_output.cmake)
set_tests_properties(cmyk_profile_generator_is_deterministic PROPERTIES LABELS core)

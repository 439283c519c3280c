# Generator of the built-in CMYK output profile (run at build time; see editor-core/cmake/cmyk.cmake).
add_executable(cmyk_profile_gen
  ${CMAKE_CURRENT_LIST_DIR}/cmyk_profile/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cmyk_profile/model.cpp)
target_link_libraries(cmyk_profile_gen PRIVATE Threads::Threads)
# The profile must not depend on the sanitizer or debug flags of the build: always optimise the generator, at the
# level of the rest of the build.
target_compile_options(cmyk_profile_gen PRIVATE -O3)

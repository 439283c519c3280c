# The synthetic camera-raw writer of the raw tests and benchmarks (tools/make_dng/main.cpp says what it writes).
add_executable(make_dng
  ${CMAKE_CURRENT_LIST_DIR}/make_dng/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/make_dng/dng_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/make_dng/sample_random.cpp
  ${CMAKE_CURRENT_LIST_DIR}/make_dng/scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/make_dng/sensor.cpp)
target_compile_features(make_dng PRIVATE cxx_std_20)
target_link_libraries(make_dng PRIVATE TBB::tbb Threads::Threads)
# Benchmarks and window tests write 24-megapixel files: the writer is optimised whatever the build type.
target_compile_options(make_dng PRIVATE -O3)

# kestrava_uses_make_dng(target): the target runs the writer through include/synthetic_dng.h, which finds it as
# KESTRAVA_MAKE_DNG; the writer is built before the target.
function(kestrava_uses_make_dng target)
  if(NOT TARGET make_dng)
    message(FATAL_ERROR "${target} needs the synthetic DNG writer, but the target make_dng is missing "
                        "(tools/make_dng.cmake, included from tools/CMakeLists.txt)")
  endif()
  kestrava_paths(${target} KESTRAVA_MAKE_DNG "$<TARGET_FILE:make_dng>")
  add_dependencies(${target} make_dng)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tools/make_dng/include)
endfunction()

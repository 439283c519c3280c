# GPU compute on Vulkan: the loader, shaderc for compiling kernels at run time, SPIRV-Cross for reflection,
# the kernel sources embedded from shaders/, and the GPU test binary.
find_package(Vulkan REQUIRED)

set(KESTRAVA_SHADER_DIR ${PROJECT_SOURCE_DIR}/shaders)
file(GLOB KESTRAVA_SHADER_FILES CONFIGURE_DEPENDS ${KESTRAVA_SHADER_DIR}/*.glsl)
set(KESTRAVA_SHADER_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/shader_sources.cpp)
set(KESTRAVA_EMBED_SCRIPT ${PROJECT_SOURCE_DIR}/tools/embed_shaders/embed_shaders.cmake)
add_custom_command(
  OUTPUT ${KESTRAVA_SHADER_CPP}
  COMMAND ${CMAKE_COMMAND} -DDIR=${KESTRAVA_SHADER_DIR} -DOUT=${KESTRAVA_SHADER_CPP} -P ${KESTRAVA_EMBED_SCRIPT}
  DEPENDS ${KESTRAVA_SHADER_FILES} ${KESTRAVA_EMBED_SCRIPT}
  COMMENT "Embedding kernel sources")
target_sources(editor-core PRIVATE ${KESTRAVA_SHADER_CPP})

# Debian's shared shaderc has unresolved symbols: the combined static library plus glslang's pieces.
target_link_libraries(editor-core PUBLIC
  Vulkan::Vulkan
  shaderc_combined glslang SPIRV MachineIndependent GenericCodeGen OSDependent OGLCompiler
  glslang-default-resource-limits SPIRV-Tools-opt SPIRV-Tools
  spirv-cross-c-shared)

file(GLOB KESTRAVA_GPU_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/gpu/*.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/tests/develop_gpu/*.cpp)
kestrava_test(editor-core-gpu-tests SOURCES ${KESTRAVA_GPU_TESTS} LIBS editor-core LABELS gpu)
if(TARGET editor-core-gpu-tests)
  # The fixtures under tests/support are shared with the CPU tests.
  target_include_directories(editor-core-gpu-tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
endif()

# Vulkan structures are written as {sType} with the rest zeroed on purpose.
file(GLOB KESTRAVA_GPU_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/gpu/*.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/src/develop_gpu/*.cpp)
set_property(SOURCE ${KESTRAVA_GPU_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -Wno-missing-field-initializers)

# GPU compute on Vulkan: the loader, the kernels compiled to SPIR-V at build time (glslc), shaderc for the
# kernels compiled at run time, SPIRV-Cross for reflection, the kernel sources embedded from shaders/<family>/, and the
# GPU test binary.
find_package(Vulkan REQUIRED)

set(KESTRAVA_SHADER_DIR ${PROJECT_SOURCE_DIR}/shaders)
file(GLOB KESTRAVA_SHADER_FILES CONFIGURE_DEPENDS ${KESTRAVA_SHADER_DIR}/*/*.glsl)
set(KESTRAVA_SHADER_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/shader_sources.cpp)
set(KESTRAVA_EMBED_SCRIPT ${PROJECT_SOURCE_DIR}/tools/embed_shaders/embed_shaders.cmake)
add_custom_command(
  OUTPUT ${KESTRAVA_SHADER_CPP}
  COMMAND ${CMAKE_COMMAND} -DDIR=${KESTRAVA_SHADER_DIR} -DOUT=${KESTRAVA_SHADER_CPP} -P ${KESTRAVA_EMBED_SCRIPT}
  DEPENDS ${KESTRAVA_SHADER_FILES} ${KESTRAVA_EMBED_SCRIPT}
  COMMENT "Embedding kernel sources")
target_sources(editor-core PRIVATE ${KESTRAVA_SHADER_CPP})

# The kernels as SPIR-V, compiled from the sources the library assembles (the same code, built into a small
# generator), so that start-up does not compile GLSL. Without glslc the table is empty and every kernel is
# compiled at run time.
find_program(KESTRAVA_GLSLC glslc)
if(NOT KESTRAVA_GLSLC)
  set(KESTRAVA_GLSLC "")
  message(STATUS "glslc not found: the GPU kernels will be compiled at run time")
endif()
add_executable(kestrava-kernel-spirv-gen ${PROJECT_SOURCE_DIR}/tools/kernel_spirv/kernel_spirv_gen.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/src/gpu/kernel_text.cpp ${KESTRAVA_SHADER_CPP})
target_include_directories(kestrava-kernel-spirv-gen PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(kestrava-kernel-spirv-gen PRIVATE Vulkan::Vulkan)
set(KESTRAVA_SPIRV_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/kernel_spirv.cpp)
add_custom_command(
  OUTPUT ${KESTRAVA_SPIRV_CPP}
  COMMAND kestrava-kernel-spirv-gen "${KESTRAVA_GLSLC}" ${CMAKE_CURRENT_BINARY_DIR}/generated/spirv
          ${KESTRAVA_SPIRV_CPP}
  DEPENDS kestrava-kernel-spirv-gen ${KESTRAVA_GLSLC}
  COMMENT "Compiling the kernels to SPIR-V")
target_sources(editor-core PRIVATE ${KESTRAVA_SPIRV_CPP})

# Debian's shared shaderc has unresolved symbols: the combined static library plus glslang's pieces.
target_link_libraries(editor-core PUBLIC
  Vulkan::Vulkan
  shaderc_combined glslang SPIRV MachineIndependent GenericCodeGen OSDependent OGLCompiler
  glslang-default-resource-limits SPIRV-Tools-opt SPIRV-Tools
  spirv-cross-c-shared)

file(GLOB KESTRAVA_GPU_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/gpu/*.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/tests/develop_gpu/*.cpp)
kestrava_test(editor-core-gpu-tests SOURCES ${KESTRAVA_GPU_TESTS} LIBS editor-core LABELS gpu COST 20)
if(TARGET editor-core-gpu-tests)
  # The fixtures under tests/support are shared with the CPU tests.
  target_include_directories(editor-core-gpu-tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
endif()

# Vulkan structures are written as {sType} with the rest zeroed on purpose.
file(GLOB KESTRAVA_GPU_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/gpu/*.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/src/develop_gpu/*.cpp)
set_property(SOURCE ${KESTRAVA_GPU_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -Wno-missing-field-initializers)

# The GPU tests once more under the Khronos validation layer, which prints "Validation Error" for every misuse of
# the API (reads outside a resource, missing barriers, wrong usage flags). Left out: the tests that pretend the
# device is lost while lavapipe still runs its work (their contexts are dropped without waiting on purpose), and
# two that count process-wide events and so hold only in a process of their own.
find_file(KESTRAVA_VALIDATION_LAYER VkLayer_khronos_validation.json PATHS /usr/share/vulkan/explicit_layer.d
          NO_DEFAULT_PATH)
if(TARGET editor-core-gpu-tests AND KESTRAVA_VALIDATION_LAYER)
  set(KESTRAVA_NOT_VALIDATED
      Submission.DoneNoticeFailsOnAScopeErrorAndRetriesOnceAfterALoss
      Submission.FlushRetriesOnceOnAFreshContextAfterALoss
      Submission.RegionReadBackFailsAfterALossAndDoesNotReadAnotherContext
      ViewComposite.StaleMismatchedAndLostComposites
      GpuComposite.RegionsRangesAndEmptyDocuments
      ContextTest.DeviceLossGivesAFreshContextWithEmptyCaches
      DevelopDriver.LostDeviceIsRetriedOnceOnAFreshOne
      KernelLibrary.CachedKernelsShareHandlesAndFailuresAreNotCached
      Uploads16.WithoutASeamNothingIsRecorded)
  list(JOIN KESTRAVA_NOT_VALIDATED ":" KESTRAVA_NOT_VALIDATED)
  add_test(NAME editor-core-gpu-tests-validated
           COMMAND editor-core-gpu-tests --gtest_filter=-${KESTRAVA_NOT_VALIDATED})
  set_tests_properties(editor-core-gpu-tests-validated PROPERTIES
                       ENVIRONMENT "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"
                       FAIL_REGULAR_EXPRESSION "Validation Error"
                       LABELS "gpu;validation"
                       COST 1000
                       TIMEOUT 1500)
endif()

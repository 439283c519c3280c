# The window test: starts the program under the X server of the test run with each renderer, takes a
# screenshot of its window and closes it. The tests share one display, so they never run at the same time.
find_package(PNG REQUIRED)
file(GLOB WINDOW_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/window/*.cpp)
if(WINDOW_TESTS)
  add_executable(editor-app-window-tests ${WINDOW_TESTS})
  kestrava_test_code(editor-app-window-tests)
  target_link_libraries(editor-app-window-tests PRIVATE editor-app X11::X11 X11::Xtst X11::Xfixes PNG::PNG GTest::gtest GTest::gtest_main)
  # The dialogs' window test reads back the texts a frame drew, as the headless tests do; the merge window tests
  # write their brackets as the raw merge tests do.
  target_include_directories(editor-app-window-tests PRIVATE ${CMAKE_SOURCE_DIR}/editor-core/tests
                             ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/editor-raw/tests)
  kestrava_paths(editor-app-window-tests
    KESTRAVA_PROGRAM "$<TARGET_FILE:kestrava>"
    KESTRAVA_ARTEFACT_DIR "${CMAKE_CURRENT_BINARY_DIR}"
    KESTRAVA_MANY_LAYERS_PY "${CMAKE_SOURCE_DIR}/tools/many_layers/many_layers_psd.py")
  # Camera raw files of the synthetic scene come from the project's writer (tools/make_dng).
  kestrava_uses_make_dng(editor-app-window-tests)
  add_dependencies(editor-app-window-tests kestrava)
  # Pointer and key gestures are timed against a busy program: these tests, defined last, run after the rest of
  # the suite. Each runs on an X server of its own when one can be started, and counts as three processors (the
  # program, its renderer's threads and the X server): at two, a virtual machine whose host took a third of its
  # time slowed the program's frames past what a double click allows. Else they take turns on the run's display.
  find_program(KESTRAVA_XVFB Xvfb)
  if(KESTRAVA_XVFB)
    set_target_properties(editor-app-window-tests PROPERTIES
      CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/tests/window/own_display)
    set(window_test_sharing PROCESSORS 3)
  else()
    set(window_test_sharing RESOURCE_LOCK x11_display)
  endif()
  # A window test that takes 10 s on a quiet machine takes several times that on two loaded cores; the bound only
  # catches a program that hangs.
  gtest_discover_tests(editor-app-window-tests DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS window ${window_test_sharing} TIMEOUT 400)
  # The ten-thousand-layer opening judges its frames only on a machine no busier than its cores: it runs alone.
  set(alone ${CMAKE_CURRENT_BINARY_DIR}/window_tests_alone.cmake)
  file(WRITE ${alone} "set_tests_properties([=[Renderers/ManyLayersWindow.TenThousandLayersOpenWhileTheWindowAnswers/\"vulkan\"]=]\n"
                      "  [=[Renderers/ManyLayersWindow.TenThousandLayersOpenWhileTheWindowAnswers/\"opengl\"]=]\n"
                      "  PROPERTIES RUN_SERIAL TRUE)\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${alone})
endif()

if(WINDOW_TESTS AND KESTRAVA_SANITIZE)
  add_library(kestrava-keep-modules SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tests/window/keep_modules.c)
  # The leak checker must not see the sanitizer's own hooks in this little library.
  target_compile_options(kestrava-keep-modules PRIVATE -fno-sanitize=all)
  target_link_options(kestrava-keep-modules PRIVATE -fno-sanitize=all)
  target_sources(editor-app-window-tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/window/keep_modules.c)
  kestrava_paths(editor-app-window-tests KESTRAVA_KEEP_MODULES_SO "$<TARGET_FILE:kestrava-keep-modules>")
  add_dependencies(editor-app-window-tests kestrava-keep-modules)
endif()

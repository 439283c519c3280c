# Window, interface toolkit and renderers: GLFW, Debian's static Dear ImGui (glfw and opengl3 backends,
# FreeType font builder), Vulkan and OpenGL.
find_package(glfw3 REQUIRED)
find_package(Vulkan REQUIRED)
find_package(OpenGL REQUIRED)
find_package(Freetype REQUIRED)
find_package(X11 REQUIRED)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
target_link_libraries(editor-app PUBLIC PkgConfig::IMGUI PkgConfig::STB glfw Vulkan::Vulkan OpenGL::GL
  Freetype::Freetype X11::X11 ${CMAKE_DL_LIBS})

/*
 * Draws the interface through OpenGL in the window's context. The factory makes that context
 * current and starts the toolkit's backend before it builds the renderer, whose destructor shuts
 * the backend down again. Textures reach callers as GL names cast to toolkit ids, and the renderer
 * keeps its own list of them to delete at the end.
 */
#include "shell/gl_renderer.h"

#include <vector>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>

namespace {

class GlRenderer final : public UiRenderer {
 public:
  explicit GlRenderer(GLFWwindow* w) : window_(w) {}
  ~GlRenderer() override {
    // Frees the textures no caller destroyed; the context must still be current here.
    for (GLuint t : textures_) glDeleteTextures(1, &t);
    ImGui_ImplOpenGL3_Shutdown();
  }
  const char* name() const override { return "opengl"; }

  bool upload_fonts() override {
    // The first call makes the backend's shaders and buffers with the font texture; later calls only
    // replace the texture.
    if (!device_objects_) return device_objects_ = ImGui_ImplOpenGL3_CreateDeviceObjects();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    return ImGui_ImplOpenGL3_CreateFontsTexture();
  }
  void new_frame() override { ImGui_ImplOpenGL3_NewFrame(); }

  bool render(ImDrawData* draw_data, const float c[4]) override {
    int w = 0, h = 0;
    // Asked every frame and in pixels, so the viewport follows a resize and a scaled display.
    glfwGetFramebufferSize(window_, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(c[0], c[1], c[2], c[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(draw_data);
    glfwSwapBuffers(window_);
    return true;
  }

  ImTextureID create_texture(int width, int height, const uint8_t* rgba,
                             TextureFilter filter = TextureFilter::Linear) override {
    GLuint t = 0;
    glGenTextures(1, &t);
    if (!t) return nullptr;
    // The binding found here is put back below, so making a texture leaves the caller's state
    // alone.
    GLint prev = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
    glBindTexture(GL_TEXTURE_2D, t);
    const GLint f = filter == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR;
    // Only level 0 is uploaded: GL's default minifying filter expects mipmaps and would leave the
    // texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows are tightly packed: under an alignment of 8, a 3-pixel row of 12 bytes would be read as
    // 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(prev));
    textures_.push_back(t);
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t));
  }

  void update_texture(ImTextureID id, int x, int y, int width, int height, const uint8_t* rgba) override {
    GLuint t = static_cast<GLuint>(reinterpret_cast<intptr_t>(id));
    GLint prev = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(prev));
  }

  void destroy_texture(ImTextureID id) override {
    GLuint t = static_cast<GLuint>(reinterpret_cast<intptr_t>(id));
    // Forgotten here, or the destructor would delete a name GL may have reused since.
    std::erase(textures_, t);
    glDeleteTextures(1, &t);
  }

 private:
  GLFWwindow* window_;
  bool device_objects_ = false;
  std::vector<GLuint> textures_;
};

}  // namespace

std::variant<std::unique_ptr<UiRenderer>, std::string> create_gl_renderer(GLFWwindow* window) {
  glfwMakeContextCurrent(window);
  // Acts on the current context, so it follows the call above.
  glfwSwapInterval(1);
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (!version) return std::string("no OpenGL context");
  if (!ImGui_ImplOpenGL3_Init("#version 150")) return std::string("OpenGL 3 set-up failed");
  return std::unique_ptr<UiRenderer>(new GlRenderer(window));
}

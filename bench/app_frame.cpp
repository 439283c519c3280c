// The frame logic of an idle frame with ten open documents, against an empty frame of the interface toolkit.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>

#include "app.h"

namespace {

class QuietWindow final : public WindowContext {
 public:
  FrameInput frame;
  double t = 100.0;
  double time() const override { return t; }
  void request_repaint() override {}
  void request_repaint_after(double) override {}
  void close() override {}
  void minimize() override {}
  void toggle_maximize() override {}
  bool take_close_request() override { return false; }
  std::vector<std::string> take_dropped_files() override { return {}; }
  FrameInput& input() override { return frame; }
  bool text_focus() const override { return false; }
  void set_title(const std::string&) override {}
  bool minimized() const override { return false; }
  void restore() override {}
  void focus() override {}
  void request_attention() override {}
  void cancel_close() override {}
  bool full_screen() const override { return false; }
  void set_full_screen(bool) override {}
  float pixels_per_point() const override { return 1.0f; }
  const char* renderer_name() const override { return "bench"; }
  UiRenderer& renderer() override { std::abort(); }
};

struct Interface {
  Interface() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1360, 860);
    io.IniFilename = nullptr;
    unsigned char* px;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  }
  ~Interface() { ImGui::DestroyContext(); }
};

void empty_interface_frame(benchmark::State& state) {
  Interface ui;
  for (auto _ : state) {
    ImGui::NewFrame();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
}
BENCHMARK(empty_interface_frame);

void idle_logic_ten_documents(benchmark::State& state) {
  const auto home = std::filesystem::temp_directory_path() / "kestrava-bench-app";
  setenv("APPDATA", (home / "roaming").c_str(), 1);
  setenv("LOCALAPPDATA", (home / "local").c_str(), 1);
  Interface ui;
  QuietWindow w;
  CreationContext cc{w, nullptr, nullptr, {"kestrava"}, [] {}};
  App app(cc);
  app.library_shown = false;
  for (int i = 0; i < 10; ++i) {
    Session s(Document::new_with_layer(RasterRgba16::filled_rgba16(2000, 1500, Rgba16{100, 200, 300, 65535}),
                                       "doc " + std::to_string(i)),
              "doc " + std::to_string(i));
    app.add_document(std::move(s));
  }
  app.active_tab->view_dirty[0] = false;
  for (auto _ : state) {
    ImGui::NewFrame();
    app.logic(w);
    ImGui::Render();
    w.t += 0.016;
  }
  std::filesystem::remove_all(home);
}
BENCHMARK(idle_logic_ten_documents);

}  // namespace

// The transparency checkerboard under the image: squares of 8 points, light and dark, counted from the image's
// corner wherever the canvas is clipped, in one draw command of few quads that cover the visible part once.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/canvas_view.h"
#include "headless_ui.h"
#include "shell/ui_renderer.h"

namespace {

class KeepingRenderer final : public UiRenderer {
 public:
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  const char* name() const override { return "keeping"; }
  bool upload_fonts() override { return true; }
  void new_frame() override {}
  bool render(ImDrawData*, const float*) override { return true; }
  ImTextureID create_texture(int tw, int th, const uint8_t* p, TextureFilter) override {
    w = tw;
    h = th;
    px.assign(p, p + size_t(tw) * size_t(th) * 4);
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(0x41));
  }
  void update_texture(ImTextureID, int, int, int, int, const uint8_t*) override {}
  void destroy_texture(ImTextureID) override {}
};

// The grey of the square under a point at (dx, dy) points from the image's corner.
uint8_t square_grey(double dx, double dy) {
  const long sx = static_cast<long>(std::floor(dx / 8)), sy = static_cast<long>(std::floor(dy / 8));
  return ((sx + sy) % 2 + 2) % 2 == 0 ? 204 : 242;
}

}  // namespace

TEST(Checkerboard, SquaresCountFromTheImagesCornerInOneDrawCommand) {
  struct Case {
    RectF rect;  // the image on screen
    ImVec2 clip_min, clip_max;
  } cases[] = {
      {{0, 0, 1920, 1080}, {0, 0}, {1920, 1080}},
      {{-1000.5f, -333.25f, 5000, 3000}, {0, 0}, {1920, 1080}},  // larger than the canvas, off its corner
      {{100, 50, 163, 113}, {0, 0}, {1920, 1080}},               // smaller than one square's block
      {{10, 20, 3850, 2180}, {7, 9}, {3840, 2160}},              // a 4K canvas, clipped off the corner
  };
  for (const Case& c : cases) {
    HeadlessUi ui({4000, 3000});
    CanvasState st;
    KeepingRenderer r;
    ImGui::NewFrame();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    dl->AddText({5, 5}, IM_COL32_WHITE, "before");  // another texture first, as on the canvas
    dl->PushClipRect(c.clip_min, c.clip_max);
    const int vtx0 = dl->VtxBuffer.Size;
    paint_checkerboard(st, r, dl, c.rect);
    dl->PopClipRect();
    ASSERT_TRUE(st.checker);
    int with_checker = 0;
    for (const ImDrawCmd& cmd : dl->CmdBuffer) with_checker += cmd.TextureId == st.checker && cmd.ElemCount > 0;
    EXPECT_EQ(with_checker, 1);
    struct Quad {
      ImVec2 p0, p1, t0, t1;
    };
    std::vector<Quad> quads;
    for (int v = vtx0; v + 3 < dl->VtxBuffer.Size; v += 4)
      quads.push_back({dl->VtxBuffer[v].pos, dl->VtxBuffer[v + 2].pos, dl->VtxBuffer[v].uv, dl->VtxBuffer[v + 2].uv});
    EXPECT_LE(quads.size(), 200u) << "a 4K canvas in few quads";
    const float vx0 = std::max(c.rect.x0, c.clip_min.x), vy0 = std::max(c.rect.y0, c.clip_min.y);
    const float vx1 = std::min(c.rect.x1, c.clip_max.x), vy1 = std::min(c.rect.y1, c.clip_max.y);
    // Every pixel centre on a coarse grid of the visible part: covered by exactly one quad, whose texel there
    // has the grey of the square at that distance from the image's corner.
    int checked = 0;
    for (float y = std::floor(vy0) + 0.5f; y < vy1; y += 7.0f)
      for (float x = std::floor(vx0) + 0.5f; x < vx1; x += 7.0f) {
        if (x < vx0 || y < vy0) continue;
        int covering = 0;
        for (const Quad& q : quads) {
          if (x < q.p0.x || x >= q.p1.x || y < q.p0.y || y >= q.p1.y) continue;
          ++covering;
          const double u = (q.t0.x + (x - q.p0.x) / (q.p1.x - q.p0.x) * (q.t1.x - q.t0.x)) * r.w;
          const double v = (q.t0.y + (y - q.p0.y) / (q.p1.y - q.p0.y) * (q.t1.y - q.t0.y)) * r.h;
          const int tx = std::clamp(static_cast<int>(std::floor(u)), 0, r.w - 1);
          const int ty = std::clamp(static_cast<int>(std::floor(v)), 0, r.h - 1);
          const uint8_t grey = r.px[(size_t(ty) * r.w + tx) * 4];
          ASSERT_EQ(grey, square_grey(double(x) - c.rect.x0, double(y) - c.rect.y0))
              << "at " << x << "," << y << " of the image at " << c.rect.x0 << "," << c.rect.y0;
        }
        ASSERT_EQ(covering, 1) << "at " << x << "," << y;
        ++checked;
      }
    EXPECT_GT(checked, 20);
    ImGui::EndFrame();
  }
}

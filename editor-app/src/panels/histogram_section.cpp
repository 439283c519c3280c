#include "panels/histogram_section.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "color/mode_display.h"
#include "document/composite_cpu.h"
#include "gpu/histogram.h"
#include "host/open_document.h"
#include "host/services/view/view_service.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "shell/window.h"
#include "host/services/documents/document_ops.h"

namespace {

struct Sampled {
  HistogramCounts counts;
  std::optional<uint64_t> generation;
  bool coarse = false;
  // A count running on the GPU, for the view generation it was started on.
  std::shared_ptr<gpu::HistogramReadback> pending;
  uint64_t pending_generation = 0;
  bool pending_coarse = false;
};

struct HistogramState {
  std::unordered_map<uint64_t, Sampled> documents;
};

// The read-back's size: at most `budget` pixels, the document's aspect kept.
std::pair<uint64_t, uint64_t> sample_size(uint64_t w, uint64_t h, double budget) {
  const double s = std::min(1.0, std::sqrt(budget / std::max(1.0, double(w) * double(h))));
  return {std::max<uint64_t>(1, uint64_t(double(w) * s)), std::max<uint64_t>(1, uint64_t(double(h) * s))};
}

// Where the view cannot be read back (no device, a read-back that fails, only a window onto part of the
// document on it), the processors composite a small copy of the document and count it as the display shows
// it, so that the histogram never stays empty while the document is shown.
bool count_document_on_cpu(const Document& document, HistogramCounts& out) {
  constexpr uint64_t SIDE = 724;  // about 512 K pixels at most
  if (document.layers.empty() || document.width == 0 || document.height == 0) return false;
  std::optional<Document> smaller;
  if (std::max(document.width, document.height) > SIDE) smaller = document.reduced_copy(SIDE).first;
  const Document& d = smaller ? *smaller : document;
  const std::optional<DocumentComposite> c = document::composite_tiles(d, 0, d.layers.size());
  if (!c || c->image.width == 0 || c->image.height == 0) return false;
  const std::vector<uint8_t> rgba8 = mode::display_rgba8_with(c->image, c->k ? &*c->k : nullptr, d.mode, d.space,
                                                              false);
  if (rgba8.size() != c->image.width * c->image.height * 4) return false;
  std::vector<float> rgba(rgba8.size());
  for (size_t i = 0; i < rgba8.size(); ++i) rgba[i] = static_cast<float>(rgba8[i]) / 255.0f;
  count_histogram(rgba, c->image.width, c->image.height, 1, out);
  return true;
}

bool pointer_held() {
  const ImGuiIO& io = ImGui::GetIO();
  for (bool d : io.MouseDown)
    if (d) return true;
  return false;
}

}  // namespace

const HistogramCounts* view_histogram(feature::Context& cx, uint64_t document_id) {
  auto& docs = cx.state<HistogramState>().documents;
  auto it = docs.find(document_id);
  return it == docs.end() ? nullptr : &it->second.counts;
}

void sample_view_histogram(feature::Context& cx) {
  OpenDocument* doc = cx.ops().active_document();
  if (!doc) return;
  auto& docs = cx.state<HistogramState>().documents;
  // Closed tabs leave no counts behind.
  std::erase_if(docs, [&](const auto& e) { return !cx.ops().find_document(e.first); });
  const std::optional<uint64_t> generation = cx.view().view_generation();
  if (!generation) return;
  Sampled& s = docs[doc->id()];
  const bool held = pointer_held();
  // A count on the GPU is read when it is ready; the frame never waits for it.
  bool gpu_failed = false;
  if (s.pending) {
    HistogramBins bins{};
    switch (s.pending->poll(bins)) {
      case gpu::HistogramReadback::State::Mapped:
        s.counts = histogram_counts_of(bins);
        s.generation = s.pending_generation;
        s.coarse = s.pending_coarse;
        s.pending.reset();
        break;
      case gpu::HistogramReadback::State::Failed:
        s.pending.reset();
        gpu_failed = true;
        break;
      case gpu::HistogramReadback::State::Waiting:
        cx.window().request_repaint_after(0.004);
        return;
    }
  }
  if (s.generation == generation && !(s.coarse && !held)) return;
  if (!gpu_failed)
    if (auto started = cx.view().start_view_histogram(held)) {
      s.pending = std::move(started);
      s.pending_generation = *generation;
      s.pending_coarse = held;
      cx.window().request_repaint_after(0.004);
      return;
    }
  // Without a device (or a whole-document composite on it): the processors count a reduced read-back.
  const Document& d = doc->session.document;
  // A held drag reads a quarter of the pixels; the release reads them all again.
  const auto [w, h] = sample_size(d.width, d.height, held ? 65536.0 : 262144.0);
  std::optional<feature::ViewPixels> px = cx.view().view_pixels(w, h);
  if (!px) {
    // Counted from the document once the pointer is let go, not in every frame of a drag.
    const Document& reduced = doc->session.reduced.document;
    if (held || !count_document_on_cpu(reduced.layers.empty() ? d : reduced, s.counts)) return;
    s.generation = generation;
    s.coarse = false;
    return;
  }
  count_histogram(px->rgba, px->width, px->height, 1, s.counts);
  s.generation = generation;
  s.coarse = held;
}

void draw_histogram(const HistogramCounts* counts, uint8_t lang) {
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImGui::InvisibleButton("##histogram", ImVec2(width, HISTOGRAM_HEIGHT));
  const bool hovered = ImGui::IsItemHovered();
  const float left = p0.x, top = p0.y, right = p0.x + width, bottom = p0.y + HISTOGRAM_HEIGHT;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), IM_COL32(36, 36, 36, 255), 6.0f);
  if (!counts || !counts->valid) return;

  const HistogramLook look = histogram_look(*counts);
  const float w = width - 12.0f, y0 = bottom - 8.0f, h = HISTOGRAM_HEIGHT - 16.0f;
  auto x_of = [&](size_t i) { return left + 6.0f + float(i) / 255.0f * w; };
  auto y_of = [&](uint32_t c) {
    return y0 - std::sqrt(std::min(double(c) / double(look.peak), 1.0)) * h;
  };

  // Luminosity: two triangles per pair of neighbouring bins, from the baseline up.
  const ImU32 luma = IM_COL32(255, 255, 255, 38);
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  dl->PrimReserve(255 * 6, 255 * 4);
  for (size_t i = 0; i < 255; ++i) {
    const ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    dl->PrimWriteVtx(ImVec2(x_of(i), y0), uv, luma);
    dl->PrimWriteVtx(ImVec2(x_of(i), float(y_of(counts->luma[i]))), uv, luma);
    dl->PrimWriteVtx(ImVec2(x_of(i + 1), y0), uv, luma);
    dl->PrimWriteVtx(ImVec2(x_of(i + 1), float(y_of(counts->luma[i + 1]))), uv, luma);
    for (int k : {0, 1, 2, 1, 3, 2}) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + k));
  }

  // The channel lines at 85 % opacity.
  const std::array<std::pair<const std::array<uint32_t, 256>*, ImU32>, 3> lines = {{
      {&counts->red, IM_COL32(232, 96, 92, 217)},
      {&counts->green, IM_COL32(110, 200, 120, 217)},
      {&counts->blue, IM_COL32(96, 150, 240, 217)},
  }};
  std::array<ImVec2, 256> pts;
  for (const auto& [bins, colour] : lines) {
    for (size_t i = 0; i < 256; ++i) pts[i] = ImVec2(x_of(i), float(y_of((*bins)[i])));
    dl->AddPolyline(pts.data(), 256, colour, ImDrawFlags_None, 1.0f);
  }

  auto col = [](const std::array<uint8_t, 3>& c) { return IM_COL32(c[0], c[1], c[2], 255); };
  dl->AddTriangleFilled(ImVec2(left + 5, top + 5), ImVec2(left + 12, top + 5), ImVec2(left + 5, top + 12),
                        col(look.dark_colour));
  dl->AddTriangleFilled(ImVec2(right - 5, top + 5), ImVec2(right - 5, top + 12), ImVec2(right - 12, top + 5),
                        col(look.light_colour));

  if (hovered) {
    const bool dark_lit = look.dark[0] || look.dark[1] || look.dark[2];
    const bool light_lit = look.light[0] || look.light[1] || look.light[2];
    std::string tip(i18n::tr(lang, "histogram.tip"));
    if (dark_lit) tip += "\n" + std::string(i18n::tr(lang, "histogram.clip.dark"));
    if (light_lit) tip += "\n" + std::string(i18n::tr(lang, "histogram.clip.light"));
    widgets::set_tooltip("%s", tip.c_str());
  }
}

void histogram_section(feature::Context& cx) {
  const OpenDocument* doc = cx.ops().active_document();
  draw_histogram(doc ? view_histogram(cx, doc->id()) : nullptr, cx.lang());
}

void install_histogram_section(feature::Registry& registry) {
  // Counts the view of this frame: after the view is brought up to date (order 0).
  registry.add_panel({feature::PanelPlace::BeforeLayout, sample_view_histogram, 10});
  registry.add_panel({"side/histogram", histogram_section});
}

/*
 * Keeps a small picture for each mood up to date and draws them as clickable tiles. Each frame a
 * key of the layers to show is compared with the key of the pictures on screen; when they differ,
 * a worker thread composites a snapshot, scales it, grades it once per mood and sends the pictures
 * back through a one-shot channel. Textures are made and destroyed in the frame's step, not in the
 * worker, and at most one job is pending. Until new pictures arrive the tiles keep the old ones or
 * show only their names.
 */
#include "features/grade/panel/moods_tab.h"

#include <cmath>
#include <sstream>

#include "adjust/grade.h"
#include "adjust/moods.h"
#include "color/mode_convert.h"
#include "color/mode_display.h"
#include "composite/gpu_composite.h"
#include "host/open_document.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "raster/resample.h"
#include "features/grade/panel/grade_worker.h"
#include "shell/repaint.h"
#include "shell/ui_renderer.h"
#include "shell/window.h"
#include "host/services/documents/document_ops.h"

namespace {

// The picture is inset by 2 pixels, as 136 - 132 = 4 across. Below it 112 - 2 - 86 = 24 pixels
// remain, and the name is centred in them, 12 above the bottom edge.
constexpr float TILE_W = 136, TILE_H = 112, PIC_W = 132, PIC_H = 86;

MoodHooks program_hooks(feature::Context& cx) {
  MoodHooks h;
  h.composite = [](const Document& d) -> std::optional<RasterRgbaF32> {
    std::optional<DocumentComposite> c = gpu::composite_or_cpu(d, 0, d.layers.size());
    if (!c) return std::nullopt;
    return std::move(c->image);
  };
  // The hooks are kept in the state and hold the window by plain pointer, so they must not be
  // called once it is gone.
  WindowContext* w = &cx.window();
  h.create = [w](int width, int height, const uint8_t* rgba) { return w->renderer().create_texture(width, height, rgba); };
  h.destroy = [w](ImTextureID t) { w->renderer().destroy_texture(t); };
  return h;
}

void show(MoodThumbnails& t, const MoodHooks& h, const std::vector<MoodPicture>& pictures) {
  for (size_t i = 0; i < pictures.size(); ++i) {
    const MoodPicture& p = pictures[i];
    if (i < t.textures.size() && t.textures[i]) h.destroy(t.textures[i]);
    // The texture is made from a bare pointer, so the byte count must match the size exactly; a
    // picture that fails this gets a null texture and its tile draws no image.
    const ImTextureID tex = p.rgba.size() == p.width * p.height * 4 && !p.rgba.empty()
                                ? h.create(static_cast<int>(p.width), static_cast<int>(p.height), p.rgba.data())
                                : nullptr;
    if (i < t.textures.size()) {
      t.textures[i] = tex;
      t.sizes[i] = {p.width, p.height};
    } else {
      t.textures.push_back(tex);
      t.sizes.emplace_back(p.width, p.height);
    }
  }
  // Textures beyond the pictures received go.
  while (t.textures.size() > pictures.size()) {
    if (t.textures.back()) h.destroy(t.textures.back());
    t.textures.pop_back();
    t.sizes.pop_back();
  }
}

// The texture's span shown in the 132:86 picture area, cropped around its centre.
std::pair<ImVec2, ImVec2> crop_uv(uint64_t w, uint64_t h) {
  const float aspect = static_cast<float>(w) / static_cast<float>(std::max<uint64_t>(h, 1));
  const float box = PIC_W / PIC_H;
  // A picture wider than the area loses its sides: 264 x 86 has twice the area's aspect, so half
  // is 0.25 and u runs from 0.25 to 0.75. A taller one loses top and bottom in the same way.
  if (aspect > box) {
    const float half = box / (2.0f * aspect);
    return {ImVec2(0.5f - half, 0), ImVec2(0.5f + half, 1)};
  }
  const float half = aspect / (2.0f * box);
  return {ImVec2(0, 0.5f - half), ImVec2(1, 0.5f + half)};
}

bool tile(uint8_t lang, size_t index, const char* key, bool current, ImTextureID texture,
          std::pair<uint64_t, uint64_t> size) {
  ImGui::PushID(static_cast<int>(index));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("##mood", ImVec2(TILE_W, TILE_H));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 end(at.x + TILE_W, at.y + TILE_H);
  dl->AddRectFilled(at, end, hovered ? IM_COL32(58, 58, 58, 255) : IM_COL32(44, 44, 44, 255), 6.0f);
  if (texture) {
    const auto [uv0, uv1] = crop_uv(size.first, size.second);
    dl->AddImage(texture, ImVec2(at.x + 2, at.y + 2), ImVec2(at.x + 2 + PIC_W, at.y + 2 + PIC_H), uv0, uv1);
  }
  const std::string name(i18n::tr(lang, key));
  ImFont* font = widgets::font(12.0f);
  const float text_h = font->FontSize;
  dl->AddText(font, 12.0f, ImVec2(at.x + 8, end.y - 12 - text_h * 0.5f), current ? widgets::ACCENT : widgets::LIGHT,
              name.c_str());
  if (current) dl->AddRect(at, end, widgets::ACCENT, 6.0f, 0, 2.0f);
  if (hovered) widgets::set_tooltip("%s", std::string(i18n::tr(lang, std::string(key) + ".tip")).c_str());
  ImGui::PopID();
  return clicked;
}

}  // namespace

Document mood_source(const Document& document) {
  Document out = document;
  size_t end = document.layers.size();
  if (document.has_active()) {
    // With index 2 active, layers 0 to 2 stay; when that layer is an adjustment, only 0 and 1 do.
    // Without an active layer all of them stay.
    end = static_cast<size_t>(document.active) + 1;
    if (document.layers[document.active].is_adjust()) --end;
  }
  out.layers.resize(std::min(end, out.layers.size()));
  return out;
}

std::string mood_key(uint64_t document_id, const Document& d) {
  std::ostringstream k;
  k << document_id << ' ' << d.width << 'x' << d.height << ' ' << static_cast<int>(d.mode) << ' '
    << static_cast<int>(d.space) << ' ' << d.layers.size() << '\n';
  for (const Layer& l : d.layers) {
    // Blanks keep neighbouring numbers apart, so 1 and 23 cannot read like 12 and 3; the four
    // flags need none, being one digit each.
    k << l.id << ' ' << (l.parent ? static_cast<int64_t>(*l.parent) : -1) << ' ' << l.opacity << ' ' << l.visible
      << l.mask_enabled << l.clipped << l.scan_shown << ' ' << static_cast<int>(l.blend) << ' '
      << Layer::content_key(l) << ' ' << l.mask_parts.size();
    if (const Adjustments* a = l.adjustments()) k << ' ' << a->key_text();
    if (const Group* g = l.group()) k << ' ' << group_text(*g);
    k << '\n';
  }
  return k.str();
}

std::optional<std::vector<MoodPicture>> make_mood_pictures(const Document& source, const MoodHooks& hooks,
                                                           const std::atomic<bool>* cancelled) {
  std::optional<RasterRgbaF32> full = hooks.composite(source);
  if (!full) return std::nullopt;
  const auto [w, h] = mood_thumbnail_size(full->width, full->height);
  RasterRgbaF32 small = resampled_rgba_f32(*full, w, h);
  // Gray and Lab pixels become RGB here because the display step below is told that its input is
  // RGB.
  if (source.mode == Mode::Gray || source.mode == Mode::Lab) small = mode::image_to_rgb(small, source.mode, source.space);
  std::vector<MoodPicture> out;
  for (const grade::Mood& m : grade::mood_presets()) {
    const GradeGrid grid = grade::bake_grade_lut(m.grade, MOOD_GRID_POINTS, source.space);
    std::optional<RasterRgbaF32> graded = apply_mood_grid(small, grid, cancelled);
    // One mood that fails drops the whole list, so a list that is returned has a picture for every
    // mood.
    if (!graded) return std::nullopt;
    out.push_back({w, h, mode::display_rgba8_with(*graded, nullptr, Mode::Rgb, source.space, false)});
  }
  return out;
}

void mood_thumbnails_step(feature::Context& cx, bool pointer_held) {
  MoodThumbnails& t = cx.state<MoodThumbnails>();
  if (!t.hooks) t.hooks = program_hooks(cx);
  const OpenDocument* doc = cx.ops().active_document();
  std::optional<Document> source;
  std::string key;
  if (doc) {
    source = mood_source(doc->session.document);
    key = mood_key(doc->id(), *source);
  }
  if (t.pending) {
    // The result is asked for before closed(), so a worker that has sent and ended is still heard.
    // The key stored is the one the job started with: when the document has changed since, it does
    // not match and a new job can start in this same step.
    if (std::optional<std::vector<MoodPicture>> pictures = t.pending->receiver.try_recv()) {
      show(t, *t.hooks, *pictures);
      t.key = std::move(t.pending->key);
      t.pending.reset();
    } else if (t.pending->receiver.closed()) {
      // A worker that ended without sending leaves t.key alone, so the test below can start
      // another job.
      t.pending.reset();
    } else {
      cx.window().request_repaint_after(0.030);
    }
  }
  // A drag can change the key frame after frame, so a start waits until the buttons are up and the
  // pending job is done.
  if (!doc || (t.key && *t.key == key) || t.pending || pointer_held) return;
  auto [tx, rx] = io::OneShot<std::vector<MoodPicture>>::make();
  // std::function needs a copyable closure, so the sender is held by a shared pointer. The worker
  // gets its own snapshot and a copy of the hooks and does not touch the state's pictures.
  auto sender = std::make_shared<io::OneShot<std::vector<MoodPicture>>::Sender>(std::move(tx));
  auto snapshot = std::make_shared<const Document>(std::move(*source));
  t.pending = MoodThumbnails::Pending{key, std::move(rx)};
  ++t.started;
  const MoodHooks hooks = *t.hooks;
  start_grade_worker(
      cx, "mood thumbnails",
      [sender, snapshot, hooks] {
        if (std::optional<std::vector<MoodPicture>> pictures = make_mood_pictures(*snapshot, hooks, nullptr)) {
          sender->send(std::move(*pictures));
          post_repaint();
        }
      },
      t.failure_logged);
}

void grade_moods_tab(feature::Context& cx, Grade& g) {
  const uint8_t lang = cx.lang();
  bool held = false;
  for (bool down : ImGui::GetIO().MouseDown) held = held || down;
  mood_thumbnails_step(cx, held);
  widgets::hint_label(i18n::tr(lang, "grade.moods.hint"));
  ImGui::Dummy(ImVec2(0, 4.0f));
  const MoodThumbnails& t = cx.state<MoodThumbnails>();
  const std::optional<size_t> current = current_mood(g);
  // Twelve tiles need more rows than a low panel has: the grid scrolls.
  ImGui::BeginChild("##grade-moods-grid", ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
  // Measured inside the child, whose width is what the tiles must fit. They take 136 each and 8
  // between: 600 pixels hold four (568), as a fifth would need 712.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  const auto& moods = grade::mood_presets();
  for (size_t i = 0; i < moods.size(); ++i) {
    // Tiles run left to right and wrap when the next would pass the right edge.
    if (i > 0 && ImGui::GetItemRectMax().x + 8.0f + TILE_W <= right) ImGui::SameLine();
    const ImTextureID tex = i < t.textures.size() ? t.textures[i] : nullptr;
    const auto size = i < t.sizes.size() ? t.sizes[i] : std::pair<uint64_t, uint64_t>{1, 1};
    if (tile(lang, i, moods[i].key, current == i, tex, size)) g = apply_mood(g, moods[i].grade);
  }
  ImGui::PopStyleVar();
  ImGui::EndChild();
}

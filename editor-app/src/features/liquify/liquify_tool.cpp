// The strokes of the liquify tool on the reduced copy, and the stroke undo stack, Reset and Cancel.
#include "features/liquify/liquify_tool.h"

#include <algorithm>
#include <cmath>

#include "host/open_document.h"
#include "kit/i18n.h"
#include "liquify/limit.h"
#include "liquify/mesh_dab.h"
#include "liquify/warp.h"
#include "settings/settings.h"
#include "shell/window.h"
#include "host/services/documents/document_ops.h"
#include "host/services/window/window_service.h"

namespace {

// Pointer state between frames: whether the button was down, so a refusal is shown once per press.
struct LiquifyPointer {
  // Takes its value from `held` alone, so a click pressed and released within one frame leaves it
  // false and the next press counts as new.
  bool was_down = false;
};

// Rectangles are half-open (x1 and y1 lie one past the last node), so shared edges still count as
// contained.
bool contains(const liquify::MeshRect& outer, const liquify::MeshRect& r) {
  return r.x0 >= outer.x0 && r.y0 >= outer.y0 && r.x1 <= outer.x1 && r.y1 <= outer.y1;
}

// An empty rectangle is skipped, as its corners would stretch the box. {2,2,5,5} joined with
// {4,1,9,3} gives {2,1,9,5}.
liquify::MeshRect join(const std::optional<liquify::MeshRect>& a, const liquify::MeshRect& b) {
  if (!a || a->empty()) return b;
  if (b.empty()) return *a;
  return {std::min(a->x0, b.x0), std::min(a->y0, b.y0), std::max(a->x1, b.x1), std::max(a->y1, b.y1)};
}

// A node coordinate: below 0 is 0, beyond `hi` (or not a number) is `hi`.
uint64_t to_node(double v, uint64_t hi) {
  // Written as a negated test so that a NaN, which fails every comparison, ends here as 0 and
  // never reaches the cast.
  if (!(v > 0.0)) return 0;
  // Compared before casting, because converting a double too large for the integer type is
  // undefined.
  return v >= static_cast<double>(hi) ? hi : static_cast<uint64_t>(v);
}

// One brush application: the stroke's record first grows over the nodes the dab may touch, then the dab.
void apply_dab(LiquifySession& ls, liquify::LiquifyMode mode, float x, float y, float dx, float dy, float d,
               float strength, std::optional<liquify::MeshRect>& changed) {
  // With x = 10.3 and d = 4 the columns run from floor(6.3) = 6 to ceil(14.3) + 1 = 16, that is
  // nodes 6 to 15.
  const liquify::MeshRect area{to_node(std::floor(static_cast<double>(x) - d), ls.mesh.cols),
                               to_node(std::floor(static_cast<double>(y) - d), ls.mesh.rows),
                               to_node(std::ceil(static_cast<double>(x) + d) + 1.0, ls.mesh.cols),
                               to_node(std::ceil(static_cast<double>(y) + d) + 1.0, ls.mesh.rows)};
  if (area.empty()) return;  // off the mesh: nothing to record or move
  // The record must cover the area before the dab moves any node, or undo could not bring those
  // nodes back. If it cannot grow, the dab is dropped.
  if (!ls.pending || !contains(ls.pending->rect, area)) {
    auto grown = liquify::mesh_region_merge(ls.mesh, ls.pending, area);
    if (!grown) return;
    ls.pending = std::move(*grown);
  }
  auto r = liquify::liquify_dab(ls.mesh, mode, x, y, dx, dy, d, strength);
  if (r && *r) changed = join(changed, **r);
}

uint64_t region_bytes(const liquify::MeshRegion& r) { return static_cast<uint64_t>(r.nodes.size()) * 8u; }

}  // namespace

// The session pointer must not be used after this call, so callers do it last. Clearing
// edit_origin lets the next liquify clone a new one.
void close_liquify(OpenDocument& od) {
  if (LiquifySession* ls = od.find<LiquifySession>()) ls->full_preview.stop();
  od.edit_origin.reset();
  od.drop(TabMode::Liquify);
}

// Without a registry only Undo and what mode_allows grants for liquify remain.
bool LiquifySession::allows(Command c) const {
  if (c == Command::Undo) return true;
  // Any tool's command, a feature's own tool's too: choosing another tool applies the liquify.
  const bool tool = tools && std::ranges::any_of(tools->tools(), [c](const feature::ToolRow& t) {
                      return t.command == c;
                    });
  return tool || mode_allows(TabMode::Liquify, c);
}

void LiquifySession::undo_step(feature::Context& cx) { LiquifyTool::undo_stroke(cx); }

LiquifySession* liquify_session(const feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  return od ? od->find<LiquifySession>() : nullptr;
}

std::array<bool, 4> liquify_channel_flags(const OpenDocument& od) {
  if (od.channel_view.kind == ChannelView::Kind::Colour && od.channel_view.index <= 3) {
    std::array<bool, 4> f{false, false, false, false};
    f[od.channel_view.index] = true;
    return f;
  }
  return {true, true, true, true};
}

// Warps from the untouched source each time, not from the last preview, so repeated strokes do not
// resample their own result. The generation rises before any early return, since the mesh may have
// changed even when the layer cannot be drawn.
void LiquifyTool::update_preview(OpenDocument& od, LiquifySession& ls, liquify::MeshRect rect) {
  ++ls.generation;
  Layer* layer = od.session.reduced.document.layer_by_id(ls.layer_id);
  if (!layer || !layer->is_pixels()) return;
  const std::array<bool, 4> flags = liquify_channel_flags(od);
  // The reduced mask counts only while the document has a selection; otherwise the whole rectangle
  // may change.
  const RasterU16* coverage =
      od.session.selection && od.session.reduced.selection_mask ? &*od.session.reduced.selection_mask : nullptr;
  RasterRgba16& target = *layer->pixels();
  if (liquify::liquify_warp_preview(ls.mesh, ls.source, target, rect))
    (void)liquify::liquify_limit(ls.source, target, rect, coverage, {flags[0], flags[1], flags[2]});
  if (layer->k_plane && ls.source_k && flags[3] && liquify::liquify_warp_preview(ls.mesh, *ls.source_k,
                                                                                 *layer->k_plane, rect))
    (void)liquify::liquify_limit(*ls.source_k, *layer->k_plane, rect, coverage, {true, true, true});
  od.session.view_changed = true;
  od.view_dirty[0] = true;
}

// A stroke that recorded nothing, such as a push that never moved far enough, leaves no undo step.
void LiquifyTool::end_stroke(LiquifySession& ls) {
  ls.stroking = false;
  if (ls.pending) {
    ls.undo.push_back(std::move(*ls.pending));
    ls.pending.reset();
  }
  const auto total = [&] {
    uint64_t b = 0;
    for (const liquify::MeshRegion& r : ls.undo) b += region_bytes(r);
    return b;
  };
  // Drops the oldest records first, but keeps the newest even when it alone exceeds the byte
  // limit.
  while (ls.undo.size() > 1 && (ls.undo.size() > LIQUIFY_UNDO_RECORDS || total() > LIQUIFY_UNDO_BYTES))
    ls.undo.erase(ls.undo.begin());
}

namespace {

// A press with no liquify open: the active pixel layer starts one. False when it cannot (a refusal, once per
// press, as an error toast).
LiquifySession* begin_liquify(feature::Context& cx, OpenDocument& od, bool new_press) {
  Session& s = od.session;
  // The reduced copy has to be current before its layer is read as the source and sets the mesh
  // size.
  s.sync_reduced();
  const Layer* a = s.document.active_layer();
  if (!a) return nullptr;
  const char* refusal = a->raw ? "raw.locked" : !a->is_pixels() ? "liquify.pixels.only" : nullptr;
  if (refusal) {
    if (new_press) cx.main_window().toast(std::string(i18n::tr(cx.lang(), refusal)), true);
    return nullptr;
  }
  const Layer* r = s.reduced.document.layer_by_id(a->id);
  if (!r || !r->is_pixels()) return nullptr;
  auto mesh = LiquifyMesh::make(r->pixels()->width, r->pixels()->height);
  if (!mesh || mesh->cols == 0 || mesh->rows == 0) return nullptr;
  auto ls = std::make_unique<LiquifySession>();
  ls->tools = &cx.registry();
  // Taken before the first preview, which writes into this same reduced layer.
  ls->source = *r->pixels();
  ls->source_k = r->k_plane;
  ls->mesh = std::move(*mesh);
  ls->layer_id = a->id;
  ls->before = s.snapshot();
  if (!od.edit_origin) od.edit_origin = s.document.clone();
  // The pointer is fetched before the move; the session itself stays at its heap address when the
  // list takes it over.
  LiquifySession* out = ls.get();
  od.sessions.push_back(std::move(ls));
  return out;
}

}  // namespace

// Runs once per frame: opens a session on a press if needed, starts the stroke, applies dabs,
// refreshes the preview once for everything they changed, then ends the stroke. A quick click can
// pass through all of these in a single call.
void LiquifyTool::stroke(feature::Context& cx, const CanvasInput& in) {
  OpenDocument* od = cx.ops().active_document();
  LiquifyPointer& ptr = cx.state<LiquifyPointer>();
  const bool down = in.held || in.clicked || in.drag_started;
  const bool new_press = down && !ptr.was_down;
  ptr.was_down = in.held;
  if (!od) return;
  LiquifySession* ls = od->find<LiquifySession>();
  if (down && !ls) ls = begin_liquify(cx, *od, new_press);
  if (!ls) return;

  const Settings& set = cx.settings();
  const float z = od->session.reduced.scale;
  auto grid_point = [&](const std::optional<Vec2f>& image) -> std::optional<Vec2f> {
    if (!image) return std::nullopt;
    // Pixel centres lie at half coordinates, hence the 0.5: at scale 0.5, image x = 101 becomes
    // node 50.
    const Vec2f g{z * image->x - 0.5f, z * image->y - 0.5f};
    if (!std::isfinite(g.x) || !std::isfinite(g.y)) return std::nullopt;
    return g;
  };
  std::optional<liquify::MeshRect> changed;
  // Radius in reduced pixels, at least 1: size 200 at scale 0.5 gives 50.
  const float d = std::max(1.0f, set.liquify_size * 0.5f * z);
  const liquify::LiquifyMode mode = liquify::liquify_mode_from(set.liquify_mode);
  const float pressure = set.liquify_pressure;

  bool applied_now = false;
  if (down && !ls->stroking) {
    if (std::optional<Vec2f> g = grid_point(in.press_point())) {
      ls->stroking = true;
      ls->last = *g;
      ls->pending.reset();
      applied_now = true;
    }
  }
  if (ls->stroking && (down || in.dragged)) {
    // The first dab lands where the button went down, even if the pointer has moved on within the
    // frame.
    const std::optional<Vec2f> g = applied_now ? std::optional<Vec2f>(ls->last) : grid_point(in.to_image(in.pointer));
    if (g && std::isfinite(d) && std::isfinite(pressure)) {
      if (mode == liquify::LiquifyMode::Push) {
        // A push follows every place the pointer passed in the frame, not only the frame's last.
        std::vector<Vec2f> way;
        // The first frame of a push only sets the anchor in `last`; there is no movement to apply
        // yet.
        if (!applied_now)
          for (const Vec2f& s : in.screen_way())
            if (std::optional<Vec2f> w = grid_point(in.to_image(s))) way.push_back(*w);
        for (const Vec2f& w : way) {
          const float vx = w.x - ls->last.x, vy = w.y - ls->last.y;
          const float len = std::sqrt(vx * vx + vy * vy), step = std::max(0.2f * d, 0.5f);
          // Short moves are skipped without moving `last`, so slow dragging adds up until it
          // reaches a step. With d = 50 a step is 10.
          if (!std::isfinite(len) || len < step) continue;
          // Far jumps are cut into at most this many steps; those off the mesh cost nothing.
          const float n = std::min(std::ceil(len / step), 1.0e6f);
          const uint64_t steps = static_cast<uint64_t>(n);
          // A move of 35 with step 10 makes 4 dabs, each carrying a quarter of the offset, so
          // together they push by pressure times the whole move.
          for (uint64_t k = 1; k <= steps; ++k) {
            const float kf = static_cast<float>(k);
            apply_dab(*ls, mode, ls->last.x + vx * kf / n, ls->last.y + vy * kf / n, pressure * vx / n,
                      pressure * vy / n, d, 1.0f, changed);
          }
          ls->last = w;
        }
      } else {
        // Strength follows elapsed time, so the effect depends little on frame rate: pressure 0.5
        // at 0.016 s gives 0.24. The clamp keeps a stalled frame from landing as one huge dab.
        const double dt = std::isfinite(in.dt) ? std::clamp(in.dt, 0.005, 0.05) : 0.05;
        const float strength = std::min(1.0f, pressure * static_cast<float>(dt) * 30.0f);
        apply_dab(*ls, mode, g->x, g->y, 0.0f, 0.0f, d, strength, changed);
        ls->last = *g;
        // Keeps frames coming while the button is held, so the brush goes on working under a still
        // pointer.
        cx.window().request_repaint();
      }
    }
  }
  if (changed) update_preview(*od, *ls, *changed);
  if (ls->stroking && (in.drag_stopped || in.clicked || (!in.held && !in.dragged))) {
    end_stroke(*ls);
    cx.window().request_repaint();
  }
}

void LiquifyTool::undo_stroke(feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  LiquifySession* ls = od ? od->find<LiquifySession>() : nullptr;
  if (!ls || ls->undo.empty()) return;
  liquify::MeshRegion r = std::move(ls->undo.back());
  ls->undo.pop_back();
  const uint64_t w = r.rect.x1 - r.rect.x0;
  // A record that is empty or does not fit the mesh is used up without touching a node; only the
  // generation moves on.
  if (r.rect.empty() || r.rect.x1 > ls->mesh.cols || r.rect.y1 > ls->mesh.rows || r.nodes.size() != w * (r.rect.y1 - r.rect.y0))
    return update_preview(*od, *ls, {});
  // Copies row by row, since the block is narrower than the mesh: its rows are w nodes apart, the
  // mesh's are cols apart.
  for (uint64_t y = r.rect.y0; y < r.rect.y1; ++y)
    std::copy_n(r.nodes.begin() + static_cast<ptrdiff_t>((y - r.rect.y0) * w), w,
                ls->mesh.nodes.begin() + static_cast<ptrdiff_t>(y * ls->mesh.cols + r.rect.x0));
  update_preview(*od, *ls, r.rect);
}

void LiquifyTool::reset(feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  LiquifySession* ls = od ? od->find<LiquifySession>() : nullptr;
  if (!ls) return;
  // Closes the running stroke first, so it gets its own undo record below the one for the reset.
  if (ls->stroking) end_stroke(*ls);
  uint64_t x0 = UINT64_MAX, y0 = UINT64_MAX, x1 = 0, y1 = 0;
  for (uint64_t y = 0; y < ls->mesh.rows; ++y)
    for (uint64_t x = 0; x < ls->mesh.cols; ++x)
      if (!liquify::offset_zero(ls->mesh.nodes[y * ls->mesh.cols + x]))
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  liquify::MeshRect box{};
  // Adds a margin of one node on each side, within the mesh: moved columns 5 to 8 give 4 to 10,
  // half-open. x0 still at UINT64_MAX means nothing was moved, and the box stays empty.
  if (x0 != UINT64_MAX)
    box = {x0 > 0 ? x0 - 1 : 0, y0 > 0 ? y0 - 1 : 0, std::min(x1 + 2, ls->mesh.cols), std::min(y1 + 2, ls->mesh.rows)};
  // The copy has to precede the fill, which zeroes the offsets it saves.
  auto saved = liquify::mesh_region_copy(ls->mesh, box);
  ls->undo.push_back(saved ? std::move(*saved) : liquify::MeshRegion{});
  std::fill(ls->mesh.nodes.begin(), ls->mesh.nodes.end(), MeshOffset{});
  update_preview(*od, *ls, box);
}

void LiquifyTool::cancel(feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  LiquifySession* ls = od ? od->find<LiquifySession>() : nullptr;
  if (!ls) return;
  // The snapshot belongs to the session, so it is moved out before close_liquify drops that
  // session.
  od->session.restore(std::move(ls->before));
  od->view_dirty[0] = od->view_dirty[1] = true;
  close_liquify(*od);
}

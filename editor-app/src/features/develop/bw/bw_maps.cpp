// The zone map and the colour families over the photo, and the readout next to the pointer. Both maps are made
// at reduced size in parallel and kept by keys, so an unchanged view costs the drawing of one texture.
#include <imgui.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <tuple>

#include "develop/bw_gray.h"
#include "develop/geom_points.h"
#include "develop/zone_smooth.h"
#include "document/analysis_start.h"
#include "document/geom_text.h"
#include "host/canvas_input.h"
#include "host/feature.h"
#include "host/services/tools/tools_service.h"
#include "host/open_document.h"
#include "host/services/develop/raw_jobs.h"
#include "host/services/view/view_service.h"
#include "kit/hue_colour.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "features/develop/bw/bw_panel.h"
#include "features/develop/bw/bw_photo.h"
#include "raster/pool.h"
#include "shell/repaint.h"
#include "shell/ui_renderer.h"
#include "shell/window.h"
#include "platform/thread_owned.h"

namespace bwui {

namespace {

// Folds one value into a running key; the order of the values matters. The caches below compare
// only these keys, so whatever changes a map's pixels has to be mixed in.
uint64_t mix(uint64_t h, uint64_t v) { return h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2)); }
uint64_t text_hash(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// CIE L* from relative luminance, with the straight segment near black: 0.18 gives about 49.5, and
// 0 gives 0.
float lightness_of(float y) { return y > 0.008856452f ? 116.0f * std::cbrt(y) - 16.0f : y * 24389.0f / 27.0f; }

// The shorter way round the hue circle in degrees: 350 and 10 are 340 apart one way, so the result
// is 20. The added turn and the second fmod handle a negative difference.
float circular(float a, float b) {
  const float d = std::fmod(std::fmod(a - b, 360.0f) + 360.0f, 360.0f);
  return std::min(d, 360.0f - d);
}

// Has to run before `refill`, which calls `make` without testing it. The closures hold a bare
// pointer to the window's renderer, so the cache must not use them after that renderer is gone.
void ensure_makers(feature::Context& cx, BwMapCache& cache) {
  if (cache.make) return;
  UiRenderer* renderer = &cx.window().renderer();
  cache.make = [renderer](int w, int h, const uint8_t* rgba, bool nearest) {
    return renderer->create_texture(w, h, rgba, nearest ? TextureFilter::Nearest : TextureFilter::Linear);
  };
  cache.remove = [renderer](ImTextureID t) { renderer->destroy_texture(t); };
  cache.update = [renderer](ImTextureID t, int w, int h, const uint8_t* rgba) {
    renderer->update_texture(t, 0, 0, w, h, rgba);
  };
}

// The texture made again with new pixels: replaced in place while its size stays.
ImTextureID refill(BwMapCache& cache, ImTextureID old, uint64_t old_w, uint64_t old_h, uint64_t w, uint64_t h,
                   const uint8_t* rgba, bool nearest) {
  // An update in place keeps the filter chosen at creation; `nearest` counts only for a new
  // texture. That works because each map passes the same filter every time.
  if (old && old_w == w && old_h == h && cache.update) {
    cache.update(old, static_cast<int>(w), static_cast<int>(h), rgba);
    return old;
  }
  if (old && cache.remove) cache.remove(old);
  return cache.make(static_cast<int>(w), static_cast<int>(h), rgba, nearest);
}

// Edges in screen points. An intersection can come out with x1 not above x0, which means empty.
struct Rect {
  float x0, y0, x1, y1;
};

// The zone map over the visible part of the image.
void zone_map(feature::Context& cx, const BwTarget& t, const CanvasInput& in, BwMapCache& cache, uint64_t now,
              ImDrawList* dl) {
  // Three cached stages: the lightness grid of the whole image, the visible part sampled from it,
  // and the coloured texture. Each key contains the one before it, so a change rebuilds its own
  // stage and those after it, while a hover over another zone only recolours.
  feature::RawViewState& view = cx.state<feature::RawViewState>();
  const Layer* reduced = t.doc->session.reduced.document.active_layer();
  const RasterRgba16* px = reduced ? reduced->pixels() : nullptr;
  if (!px || px->width == 0 || px->height == 0) return;
  const uint64_t w0 = px->width, h0 = px->height;
  const uint64_t shown = reduced->raw ? reduced->raw->developed_key : 0;
  const uint64_t grid_key = mix(mix(mix(0x5A, shown), w0), h0);
  if (cache.grid.empty() || cache.grid_key != grid_key) {
    // The grid's longer side is at most 1024 cells, and small images are not enlarged: 3000 x 2000
    // gives 1024 x 683.
    const double s = std::min(1.0, 1024.0 / static_cast<double>(std::max(w0, h0)));
    cache.grid_w = std::max<uint64_t>(static_cast<uint64_t>(std::llround(static_cast<double>(w0) * s)), 1);
    cache.grid_h = std::max<uint64_t>(static_cast<uint64_t>(std::llround(static_cast<double>(h0) * s)), 1);
    cache.grid = zone_lightness_grid(*px, t.doc->session.document.space, cache.grid_w, cache.grid_h);
    cache.grid_key = grid_key;
    cache.view.clear();
    ++cache.grid_builds;
  }
  const Document& d = t.doc->session.document;
  const float W = static_cast<float>(d.width), H = static_cast<float>(d.height);
  const Rect img{in.origin.x, in.origin.y, in.origin.x + W * in.zoom, in.origin.y + H * in.zoom};
  const ImVec2 c0 = dl->GetClipRectMin(), c1 = dl->GetClipRectMax();
  const Rect vis{std::max(img.x0, c0.x), std::max(img.y0, c0.y), std::min(img.x1, c1.x), std::min(img.y1, c1.y)};
  // Nothing visible, or a NaN edge, ends here, since the sizes below divide by these spans.
  if (!(vis.x1 > vis.x0) || !(vis.y1 > vis.y0) || !(img.x1 > img.x0) || !(img.y1 > img.y0)) return;
  const float ppp = cx.view().pixels_per_point();
  const double pw = std::max(1.0, std::round(static_cast<double>(vis.x1 - vis.x0) * ppp));
  const double ph = std::max(1.0, std::round(static_cast<double>(vis.y1 - vis.y0) * ppp));
  // Limits the texture to about 1.6 million texels: a 3840 x 2160 view is scaled by 0.439 to 1687
  // x 949 and stretched when drawn.
  const double f = std::min(1.0, std::sqrt(1600000.0 / (pw * ph)));
  const uint64_t tw = std::max<uint64_t>(static_cast<uint64_t>(std::llround(pw * f)), 1);
  const uint64_t th = std::max<uint64_t>(static_cast<uint64_t>(std::llround(ph * f)), 1);
  // The visible edges in document pixels, which tie the view to the photo and not to the screen.
  const double u0 = W * (vis.x0 - img.x0) / (img.x1 - img.x0), u1 = W * (vis.x1 - img.x0) / (img.x1 - img.x0);
  const double v0 = H * (vis.y0 - img.y0) / (img.y1 - img.y0), v1 = H * (vis.y1 - img.y0) / (img.y1 - img.y0);
  uint64_t view_key = mix(mix(grid_key, tw), th);
  // Edges are rounded to an eighth of a document pixel, so smaller shifts keep the cached view.
  for (double e : {u0, v0, u1, v1}) view_key = mix(view_key, static_cast<uint64_t>(std::llround(e * 8.0)));
  if (cache.view.empty() || cache.view_key != view_key) {
    const uint64_t gw = cache.grid_w, gh = cache.grid_h;
    // Grid cells per texel on each axis; ox and oy are the grid position of the view's top left
    // corner.
    const double sx = (u1 - u0) * static_cast<double>(gw) / W / static_cast<double>(tw);
    const double sy = (v1 - v0) * static_cast<double>(gh) / H / static_cast<double>(th);
    const double ox = u0 * static_cast<double>(gw) / W, oy = v0 * static_cast<double>(gh) / H;
    cache.view.assign(tw * th, 0.0f);
    const std::vector<float>& g = cache.grid;
    // Clamped to the grid, so the neighbours read past a border repeat its edge cells.
    auto cell = [&](int64_t x, int64_t y) {
      return g[static_cast<size_t>(std::clamp<int64_t>(y, 0, static_cast<int64_t>(gh) - 1)) * gw +
               static_cast<size_t>(std::clamp<int64_t>(x, 0, static_cast<int64_t>(gw) - 1))];
    };
    pool::parallel_for(static_cast<size_t>(th), [&](size_t y) {
      for (uint64_t x = 0; x < tw; ++x) {
        const double gx = ox + static_cast<double>(x) * sx, gy = oy + static_cast<double>(y) * sy;
        float v;
        // The mean is used only when the view shrinks the grid on both axes; otherwise the value
        // is blended from four cells.
        if (sx >= 1.0 && sy >= 1.0) {
          // Each texel covers whole cells: their mean.
          const auto xa = static_cast<int64_t>(std::floor(gx)), xb = std::max(xa + 1, static_cast<int64_t>(std::ceil(gx + sx)));
          // At least one row and one column are taken, so the mean never divides by zero.
          const auto ya = static_cast<int64_t>(std::floor(gy)), yb = std::max(ya + 1, static_cast<int64_t>(std::ceil(gy + sy)));
          double sum = 0;
          for (int64_t yy = ya; yy < yb; ++yy)
            for (int64_t xx = xa; xx < xb; ++xx) sum += cell(xx, yy);
          v = static_cast<float>(sum / static_cast<double>((xb - xa) * (yb - ya)));
        } else {
          // Cell values sit at cell centres, hence the half cell taken off: with half a cell per
          // texel and a start at 0, texel 1 lands at 0.25, three quarters of cell 0 and one
          // quarter of cell 1. This cx is a grid position and hides the context.
          const double cx = gx + sx / 2 - 0.5, cy = gy + sy / 2 - 0.5;
          const auto xi = static_cast<int64_t>(std::floor(cx)), yi = static_cast<int64_t>(std::floor(cy));
          const float fx = static_cast<float>(cx - std::floor(cx)), fy = static_cast<float>(cy - std::floor(cy));
          const float top = cell(xi, yi) + (cell(xi + 1, yi) - cell(xi, yi)) * fx;
          const float bottom = cell(xi, yi + 1) + (cell(xi + 1, yi + 1) - cell(xi, yi + 1)) * fx;
          v = top + (bottom - top) * fy;
        }
        cache.view[y * tw + x] = v;
      }
    });
    cache.view_key = view_key;
    cache.view_w = tw;
    cache.view_h = th;
    ++cache.view_builds;
  }
  // The zone under the pointer on the photo, unless the zones on the photo measure it themselves.
  if (!view.bw_zones_on_photo && in.hover && std::isfinite(in.hover->x) && std::isfinite(in.hover->y) &&
      in.hover->x >= vis.x0 && in.hover->x <= vis.x1 && in.hover->y >= vis.y0 && in.hover->y <= vis.y1) {
    // A pointer exactly on the right or bottom edge would give an index one past the end, so it is
    // held to the last texel.
    const auto col = std::min<uint64_t>(static_cast<uint64_t>(static_cast<double>(tw) * (in.hover->x - vis.x0) / (vis.x1 - vis.x0)), tw - 1);
    const auto row = std::min<uint64_t>(static_cast<uint64_t>(static_cast<double>(th) * (in.hover->y - vis.y0) / (vis.y1 - vis.y0)), th - 1);
    const float l = cache.view[row * tw + col];
    // The same rounding as in zone_texel, so the zone named is the zone drawn: L* 47 is zone 5.
    const uint32_t z = static_cast<uint32_t>(std::clamp(std::round(l / 10.0f), 0.0f, 10.0f));
    view.bw_photo_zone_hover = {true, z, now};
    view.bw_canvas_readout = {i18n::tr_args(cx.lang(), "raw.bw.zone", {ZONE_NAMES[z]}) + " \u00B7 L* " +
                                  std::to_string(std::lround(l)),
                              in.hover->x, in.hover->y, now};
  }
  std::optional<uint32_t> lit;
  // A hover set on the strip goes before the hover on the photo.
  if (view.bw_strip_hover.set) {
    if (view.bw_strip_hover.current(now)) lit = view.bw_strip_hover.index;
  } else if (view.bw_photo_zone_hover.current(now)) {
    lit = view.bw_photo_zone_hover.index;
  }
  // The lit zone is stored plus one, so that zone 0 and no zone give different keys.
  const uint64_t zones_key = mix(view_key, lit ? 1 + *lit : 0);
  if (!cache.zones || cache.zones_key != zones_key) {
    std::vector<uint8_t> rgba(tw * th * 4);
    pool::parallel_for(static_cast<size_t>(th), [&](size_t y) {
      for (uint64_t x = 0; x < tw; ++x) {
        const std::array<uint8_t, 4> c = zone_texel(cache.view[y * tw + x], lit);
        std::copy(c.begin(), c.end(), rgba.begin() + static_cast<std::ptrdiff_t>((y * tw + x) * 4));
      }
    });
    // Nearest filtering keeps the borders between zones hard; blending would make greys that
    // belong to no zone.
    cache.zones = refill(cache, cache.zones, cache.zones_w, cache.zones_h, tw, th, rgba.data(), true);
    cache.zones_w = tw;
    cache.zones_h = th;
    cache.zones_key = zones_key;
    ++cache.zones_builds;
  }
  if (cache.zones) dl->AddImage(cache.zones, ImVec2(vis.x0, vis.y0), ImVec2(vis.x1, vis.y1));
}

void families(feature::Context& cx, const BwTarget& t, const CanvasInput& in, BwMapCache& cache, uint64_t now,
              ImDrawList* dl) {
  feature::RawViewState& view = cx.state<feature::RawViewState>();
  DevelopJobs* jobs = cx.state<feature::RawJobs>().jobs.get();
  // Asked for on every frame the map is shown. The result may be missing or belong to other
  // settings, so its key is checked against the present ones before use.
  std::shared_ptr<const BwFrameResult> model =
      jobs ? start_bw_job(*jobs, *t.raw, JobNotify{[] { post_repaint(); }}) : nullptr;
  if (!model || !model->pixels ||
      model->key != bw_job_key(reinterpret_cast<uint64_t>(t.raw->source.get()), t.raw->develop)) {
    // Without a matching result no map is drawn this frame, and another look is taken a tenth of a
    // second later.
    cx.window().request_repaint_after(0.1);
    return;
  }
  // One chroma and hue pair per model pixel, made once for each model result and independent of
  // geometry.
  if (!cache.chroma || cache.chroma_key != model->key) {
    auto list = std::make_shared<std::vector<ChromaHue>>(model->pixels->size());
    pool::parallel_for(list->size(), [&](size_t i) { (*list)[i] = chroma_hue((*model->pixels)[i]); });
    cache.chroma = std::move(list);
    cache.chroma_key = model->key;
  }
  // The single control to show by itself, as (is a free point, index). A drag goes before a hover,
  // so the map stays with the dragged control when the pointer passes over others.
  std::optional<std::pair<bool, uint64_t>> alone;
  const feature::BwMixDrag& drag = view.bw_mix_drag;
  if (drag.target == feature::BwMixTarget::Family || drag.target == feature::BwMixTarget::FreePoint)
    alone = std::pair{drag.target == feature::BwMixTarget::FreePoint, drag.index};
  else if (view.bw_mix_hover.current(now))
    alone = std::pair{view.bw_mix_hover.kind == 1, view.bw_mix_hover.index};
  const Document& d = t.doc->session.document;
  const auto [w, h] = families_size(d.width, d.height);
  // The texels' places in the model change with the model, the geometry and the size; the image with the reach
  // and the hue points' places as well, so a family's value moving changes neither.
  uint64_t plane_key = mix(mix(mix(0xFA, model->key), w), h);
  plane_key = mix(mix(plane_key, text_hash(geom_ops_text(t.raw->geometry))), mix(t.raw->width, t.raw->height));
  if (cache.plane.hue.empty() || cache.plane_key != plane_key) {
    cache.plane = families_plane(*t.raw, *model, *cache.chroma, d.width, d.height);
    cache.plane_key = plane_key;
    ++cache.plane_builds;
  }
  uint64_t key = mix(plane_key, families_settings_key(*t.raw->develop.bw));
  // Packs the choice without clashes: none is 0, family 3 is 7 and free point 3 is 8.
  key = mix(key, alone ? 1 + 2 * alone->second + (alone->first ? 1 : 0) : 0);
  if (!cache.families || cache.families_key != key) {
    const FamiliesImage image = families_image(cache.plane, *t.raw->develop.bw, alone, FamiliesAlpha::Straight);
    // Linear filtering here, as the small map is stretched over the whole photo and its colours
    // may blend.
    cache.families = refill(cache, cache.families, cache.families_w, cache.families_h, image.width, image.height,
                            image.rgba.data(), false);
    cache.families_key = key;
    cache.families_w = image.width;
    cache.families_h = image.height;
    ++cache.families_builds;
  }
  // Unlike the zone map this one covers the whole image, so panning or zooming only moves the
  // corners and rebuilds nothing.
  if (cache.families)
    dl->AddImage(cache.families, ImVec2(in.origin.x, in.origin.y),
                 ImVec2(in.origin.x + static_cast<float>(d.width) * in.zoom,
                        in.origin.y + static_cast<float>(d.height) * in.zoom));
}

void readout(feature::Context& cx, const std::optional<BwTarget>& t, uint64_t now, ImDrawList* dl) {
  const feature::RawViewState& view = cx.state<feature::RawViewState>();
  const feature::BwReadout& r = view.bw_canvas_readout;
  // The text lives for the frame that wrote it and the next one, so it goes away by itself once
  // nothing refreshes it.
  if (!r.text || now > r.frame + 1 || !t) return;
  // The photo modes don't count under the Hand tool, and the mixer needs a shot that is not mono.
  const bool modes = cx.tools().tool() != ToolId::Hand &&
                     (view.bw_zones_on_photo || (view.bw_mix_on_photo && !t->raw->shot.mono));
  if (!view.bw_zone_map && !modes) return;
  ImFont* font = widgets::font(12.0f);
  const ImVec2 at(r.x + 16.0f, r.y - 24.0f);
  const ImVec2 size = font->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, r.text->c_str());
  dl->AddRectFilled(ImVec2(at.x - 6, at.y - 3), ImVec2(at.x + size.x + 6, at.y + size.y + 3), IM_COL32(0, 0, 0, 200),
                    3.0f);
  dl->AddText(font, 12.0f, at, widgets::LIGHT, r.text->c_str());
}

}  // namespace

// Runs on every frame the map is hidden, so a second call must be harmless: the handle is null by
// then. Emptying the vectors is what forces a rebuild, since the tests look at them as well as at
// the keys.
void BwMapCache::drop_zones() {
  if (zones && remove) remove(zones);
  zones = nullptr;
  zones_w = zones_h = 0;
  grid.clear();
  view.clear();
  grid_key = view_key = zones_key = 0;
}

// Also lets go of the chroma list and the plane, so a hidden map holds no large buffers; showing
// it again rebuilds all stages.
void BwMapCache::drop_families() {
  if (families && remove) remove(families);
  families = nullptr;
  families_w = families_h = 0;
  chroma.reset();
  plane = {};
  families_key = chroma_key = plane_key = 0;
}

// Averages linear luminance in each cell and only then converts it to lightness. The order
// matters: a cell half black and half white has luminance 0.5 and so L* of about 76, where
// averaging lightness would give 50. The finished grid is smoothed as a whole.
std::vector<float> zone_lightness_grid(const RasterRgba16& raster, Space space, uint64_t gw, uint64_t gh) {
  const uint64_t w = raster.width, h = raster.height;
  std::vector<float> grid(gw * gh, 0.0f);
  if (w == 0 || h == 0 || gw == 0 || gh == 0) return grid;
  static thread_local std::vector<float>* lut_slot = nullptr;
  std::vector<float>& lut = platform::thread_owned(lut_slot);
  static thread_local Space lut_space = Space::Srgb;
  static thread_local bool lut_made = false;
  // One entry for each 16-bit code, kept per thread and refilled only when the colour space
  // changes.
  if (!lut_made || lut_space != space) {
    const mode::Curve& curve = color::space_data(space).curve;
    lut.resize(65536);
    for (size_t i = 0; i < lut.size(); ++i) lut[i] = color::curve_decode(curve, static_cast<float>(i) / 65535.0f);
    lut_space = space;
    lut_made = true;
  }
  // The workers read the calling thread's table through this reference; a thread-local named
  // inside the lambda would be the worker's own.
  const std::vector<float>& table = lut;
  pool::parallel_for(static_cast<size_t>(gh), [&](size_t row) {
    // The source rows of one grid row: with 2000 rows in 683, row 0 takes 0 and 1 and row 1 takes
    // 2 to 4. The clamps leave at least one row even when the grid is finer than the image.
    const uint64_t y0 = std::min<uint64_t>(row * h / gh, h - 1), y1 = std::clamp<uint64_t>((row + 1) * h / gh, y0 + 1, h);
    std::vector<Rgba16> line(w);
    std::vector<double> sums(gw, 0.0);
    for (uint64_t y = y0; y < y1; ++y) {
      raster.read_row(y, line.data());
      for (uint64_t col = 0; col < gw; ++col) {
        const uint64_t x0 = std::min<uint64_t>(col * w / gw, w - 1), x1 = std::clamp<uint64_t>((col + 1) * w / gw, x0 + 1, w);
        for (uint64_t x = x0; x < x1; ++x)
          sums[col] += LUMA[0] * table[line[x].r] + LUMA[1] * table[line[x].g] + LUMA[2] * table[line[x].b];
      }
    }
    for (uint64_t col = 0; col < gw; ++col) {
      // The same column bounds as in the summing loop; they have to agree, or the sum would be
      // divided by the wrong count.
      const uint64_t x0 = std::min<uint64_t>(col * w / gw, w - 1), x1 = std::clamp<uint64_t>((col + 1) * w / gw, x0 + 1, w);
      grid[row * gw + col] = lightness_of(static_cast<float>(sums[col] / static_cast<double>((x1 - x0) * (y1 - y0))));
    }
  });
  return bw::smooth_plane(grid, gw, gh);
}

// The longer side is at most 768 and neither side falls below 1: 6000 x 4000 gives 768 x 512.
std::pair<uint64_t, uint64_t> families_size(uint64_t doc_w, uint64_t doc_h) {
  const double s = std::min(1.0, 768.0 / static_cast<double>(std::max<uint64_t>(std::max(doc_w, doc_h), 1)));
  return {std::max<uint64_t>(static_cast<uint64_t>(std::llround(static_cast<double>(doc_w) * s)), 1),
          std::max<uint64_t>(static_cast<uint64_t>(std::llround(static_cast<double>(doc_h) * s)), 1)};
}

// Finds for each texel the model pixel it shows, by going back from the document through the
// geometry edits to the developed frame. Only chroma and hue are stored, so colours can change
// later without repeating this walk.
FamiliesPlane families_plane(const RawLayer& raw, const BwFrameResult& map, const std::vector<ChromaHue>& chroma,
                             uint64_t doc_w, uint64_t doc_h) {
  FamiliesPlane out;
  std::tie(out.width, out.height) = families_size(doc_w, doc_h);
  out.chroma.assign(out.width * out.height, 0.0f);
  out.hue.assign(out.width * out.height, FamiliesPlane::NONE);
  // A model without pixels, or a chroma list too short for it, leaves the plane at NONE, which is
  // drawn as transparent.
  if (map.width == 0 || map.height == 0 || chroma.size() < map.width * map.height) return out;
  // Must stay the same scale as in families_size, or the texels would point at the wrong places in
  // the document.
  const double s = std::min(1.0, 768.0 / static_cast<double>(std::max<uint64_t>(std::max(doc_w, doc_h), 1)));
  const float mw = static_cast<float>(map.width), mh = static_cast<float>(map.height);
  const float fw = static_cast<float>(std::max<uint64_t>(raw.width, 1)), fh = static_cast<float>(std::max<uint64_t>(raw.height, 1));
  // The frames' sizes through the edits, once for every texel.
  const std::vector<std::pair<uint64_t, uint64_t>> sizes = geometry_step_sizes(raw.geometry, raw.width, raw.height);
  pool::parallel_for(static_cast<size_t>(out.height), [&](size_t y) {
    for (uint64_t x = 0; x < out.width; ++x) {
      // The texel's centre in document pixels: at a scale of 0.128, texel 0 lies at about 3.9.
      const double dx = (static_cast<double>(x) + 0.5) / s, dy = (static_cast<double>(y) + 0.5) / s;
      // Without geometry edits the layer is the developed frame itself.
      const auto p = raw.geometry.empty() ? std::optional<std::array<double, 2>>(std::array<double, 2>{dx, dy})
                                          : point_to_source_steps(raw.geometry, sizes, dx, dy);
      // Points with no source in the frame, such as corners uncovered by a rotation, keep NONE.
      if (!p || !std::isfinite((*p)[0]) || !std::isfinite((*p)[1])) continue;
      const float cx = std::floor(static_cast<float>((*p)[0]) * mw / fw), cy = std::floor(static_cast<float>((*p)[1]) * mh / fh);
      if (cx < 0 || cy < 0 || cx >= mw || cy >= mh) continue;
      const ChromaHue& k = chroma[static_cast<size_t>(cy) * map.width + static_cast<size_t>(cx)];
      const size_t i = y * out.width + x;
      out.chroma[i] = k.chroma;
      // Hue is kept in half-degree steps from 0 to 719: 29.7 degrees is step 59.
      out.hue[i] = static_cast<uint16_t>(std::min<size_t>(static_cast<size_t>(std::max(0.0f, std::floor(2.0f * k.hue))), 719));
    }
  });
  return out;
}

// Colours a finished plane. Everything that depends on hue is worked out once for the 720 steps,
// so a texel needs only table lookups and its reach weight.
FamiliesImage families_image(const FamiliesPlane& plane, const Bw& bw, std::optional<std::pair<bool, uint64_t>> alone,
                             FamiliesAlpha alpha) {
  FamiliesImage out;
  out.width = plane.width;
  out.height = plane.height;
  out.rgba.assign(out.width * out.height * 4, 0);
  if (plane.chroma.size() < out.width * out.height || plane.hue.size() < out.width * out.height) return out;
  std::array<std::array<uint8_t, 4>, 8> palette;
  for (size_t i = 0; i < 8; ++i) palette[i] = widgets::oklch_hue_color(bw::MIX_HUES[i]);
  // The closest family for each hue step; at equal distance the earlier family keeps it.
  std::array<uint8_t, 720> nearest{};
  for (size_t i = 0; i < 720; ++i) {
    float best = 1e9f;
    for (size_t f = 0; f < 8; ++f) {
      const float d = circular(bw::MIX_HUES[f], static_cast<float>(i) / 2.0f);
      if (d < best) {
        best = d;
        nearest[i] = static_cast<uint8_t>(f);
      }
    }
  }
  // How strongly the single control acts at each hue step; unused when all families are shown.
  std::array<float, 720> share{};
  std::array<uint8_t, 4> alone_colour{0, 0, 0, 255};
  if (alone) {
    const std::vector<bw::HuePoint> points = bw::hue_points(bw);
    float hue = 0;
    for (const bw::HuePoint& p : points)
      if (p.free == alone->first && p.index == alone->second) hue = p.hue;
    alone_colour = widgets::oklch_hue_color(hue);
    for (size_t i = 0; i < 720; ++i)
      share[i] = bw::control_share_at_hue(bw, alone->first, alone->second, static_cast<float>(i) / 2.0f);
  }
  const bw::ReachRange reach = bw::reach_range(bw.reach);
  // The stored byte of a colour byte at an alpha, premultiplied (rounded) and, for the toolkit, which blends
  // straight alpha, divided by the alpha again: one table per form instead of divisions per texel.
  static const std::array<std::array<uint8_t, 256>, 256> premultiplied_bytes = [] {
    // Adding 255 before dividing by 510 rounds c * a / 255 to the nearest byte: 200 at alpha 128
    // gives 100.
    std::array<std::array<uint8_t, 256>, 256> t{};
    for (int a = 0; a < 256; ++a)
      for (int c = 0; c < 256; ++c) t[a][c] = static_cast<uint8_t>((2 * c * a + 255) / 510);
    return t;
  }();
  static const std::array<std::array<uint8_t, 256>, 256> straight_bytes = [] {
    std::array<std::array<uint8_t, 256>, 256> t{};
    // Starts at 1 because alpha 0 would divide by zero; that row stays zero. It is built from the
    // rounded premultiplied bytes, so 200 at alpha 128 comes back as 199.
    for (int a = 1; a < 256; ++a)
      for (int c = 0; c < 256; ++c) t[a][c] = static_cast<uint8_t>(std::min(255, (premultiplied_bytes[a][c] * 255 + a / 2) / a));
    return t;
  }();
  const auto& bytes = alpha == FamiliesAlpha::Straight ? straight_bytes : premultiplied_bytes;
  // Rounding of values known not to be negative, halves up as std::lround has them, without its call per byte.
  const auto round = [](double v) { return static_cast<int>(v + 0.5); };
  pool::parallel_for(static_cast<size_t>(out.height), [&](size_t y) {
    for (uint64_t x = 0; x < out.width; ++x) {
      const size_t i = y * out.width + x;
      if (plane.hue[i] == FamiliesPlane::NONE) continue;
      const size_t j = std::min<size_t>(plane.hue[i], 719);
      float w = bw::reach_weight(reach, plane.chroma[i]);
      std::array<int, 4> c{};
      if (!alone) {
        const auto& col = palette[nearest[j]];
        // All families: the family's colour at full strength, with the reach weight as opacity, up
        // to 235.
        c = {col[0], col[1], col[2], round(235.0f * w)};
      } else {
        w *= share[j];
        // One control: its colour fades to black as its share falls, while the opacity only drops
        // from 235 to 120. Hues it doesn't touch are thus darkened and not left clear.
        for (int n = 0; n < 3; ++n) c[n] = std::min(round(static_cast<float>(alone_colour[n]) * w), 255);
        c[3] = std::min(round(115.0f * w + 120.0f), 255);
      }
      if (c[3] <= 0) continue;
      uint8_t* px = out.rgba.data() + i * 4;
      const std::array<uint8_t, 256>& row = bytes[static_cast<size_t>(c[3])];
      for (int n = 0; n < 3; ++n) px[n] = row[static_cast<size_t>(c[n])];
      px[3] = static_cast<uint8_t>(c[3]);
    }
  });
  return out;
}

// The plane and the image in one call, without the caches the overlay uses.
FamiliesImage families_image(const RawLayer& raw, const Bw& bw, const BwFrameResult& map,
                             const std::vector<ChromaHue>& chroma, uint64_t doc_w, uint64_t doc_h,
                             std::optional<std::pair<bool, uint64_t>> alone) {
  return families_image(families_plane(raw, map, chroma, doc_w, doc_h), bw, alone);
}

// Takes in the reach and each hue point's place, kind and index, by their exact bits; the points'
// order counts too.
uint64_t families_settings_key(const Bw& bw) {
  uint64_t key = mix(0xB1, std::bit_cast<uint32_t>(bw.reach));
  for (const bw::HuePoint& p : bw::hue_points(bw))
    key = mix(mix(mix(key, std::bit_cast<uint32_t>(p.hue)), p.free ? 1 : 0), p.index);
  return key;
}

// NaN and negative lightness fall into zone 0 and anything above 100 into zone 10. Each texel gets
// the grey of its zone's middle, so L* 47 is drawn as L* 50, unless its zone is the lit one.
std::array<uint8_t, 4> zone_texel(float lightness, std::optional<uint32_t> lit) {
  const uint32_t z = static_cast<uint32_t>(std::min(std::round(std::max(std::isnan(lightness) ? 0.0f : lightness / 10.0f, 0.0f)), 10.0f));
  if (lit && *lit == z) return {240, 166, 58, 255};
  const uint8_t g = lightness_gray(10.0f * static_cast<float>(z));
  return {g, g, g, 255};
}

void bw_photo_overlay(feature::Context& cx, const CanvasInput& in) {
  BwMapCache& cache = cx.state<BwMapCache>();
  feature::RawViewState& view = cx.state<feature::RawViewState>();
  const std::optional<BwTarget> t = bw_target(cx);
  const bool zones_shown = t && view.bw_zone_map;
  const bool families_shown = t && view.bw_families_view && !t->raw->shot.mono;
  // Hidden maps are dropped first, which frees their textures even when there is no target any
  // more.
  if (!zones_shown) cache.drop_zones();
  if (!families_shown) cache.drop_families();
  const uint64_t now = static_cast<uint64_t>(ImGui::GetFrameCount());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (zones_shown || families_shown) ensure_makers(cx, cache);
  if (families_shown) families(cx, *t, in, cache, now, dl);
  // Drawn after the families: the zone texels are opaque and cover them where both are on. The
  // readout follows because the zone map may write its text in this same frame.
  if (zones_shown) zone_map(cx, *t, in, cache, now, dl);
  readout(cx, t, now, dl);
}

}  // namespace bwui

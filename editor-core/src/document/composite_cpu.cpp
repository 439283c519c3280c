/*
 * Blends a range of layers into a float image, and for a CMYK document also into a separate K
 * image. composite_tiles checks the sizes, prepares adjustments and scans once by layer index,
 * nests the layers into entries and lets a CompositeWalk drive a CpuEngine. The work runs one
 * engine per tile on the pool, or one engine for the whole document when the range holds a film.
 * The engine keeps its images as flat arrays indexed by j and reads the document's tiled rasters
 * by a packed address e, so its loops carry both. The prepared data are shared read-only between
 * the tasks, while buffers belong to one engine.
 */
#include "document/composite_cpu.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "adjust/cube.h"
#include "color/mode.h"
#include "color/mode_convert.h"
#include "document/mode_convert.h"
#include "document/adjust_pick.h"
#include "document/composite_film.h"
#include "document/composite_walk.h"
#include "filters/blend.h"
#include "raster/pool.h"

namespace document {

namespace {

// A NaN comes out as 0, because the comparison in std::max fails and keeps its first argument.
inline float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
constexpr float U16 = 65535.0f;

// Rasters are later read with the document's own tile index and no bounds check, so a raster of
// another size would give wrong pixels or run past its tiles. Hidden layers are checked too.
bool sizes_match(const Document& d) {
  for (const Layer& l : d.layers) {
    if (const RasterRgba16* px = l.pixels()) {
      if (px->width != d.width || px->height != d.height) return false;
      if (l.k_plane && (l.k_plane->width != d.width || l.k_plane->height != d.height)) return false;
    }
    // An adjustment layer's mask may differ in size, since MaskRead has a path by coordinates for
    // it.
    if ((l.is_pixels() || l.is_group()) && mask_on(l) && (l.mask->width != d.width || l.mask->height != d.height))
      return false;
  }
  return true;
}

using Rgb = std::array<float, 3>;

// The blend of an adjustment's colour a over the backdrop b (mode not Normal).
Rgb blended(uint8_t mode, const Rgb& b, const Rgb& a) {
  // Modes 5 and 10 take one of the two colours whole, by luminosity, and keep the backdrop on a
  // tie. 22 to 25 combine hue, saturation and luminosity across the channels, so they can't go
  // through the per-channel default.
  switch (mode) {
    case 5: return blend::lum(a) < blend::lum(b) ? a : b;
    case 10: return blend::lum(a) > blend::lum(b) ? a : b;
    case 22: return blend::set_lum(blend::set_sat(a, blend::sat(b)), blend::lum(b));
    case 23: return blend::set_lum(blend::set_sat(b, blend::sat(a)), blend::lum(b));
    case 24: return blend::set_lum(a, blend::lum(b));
    case 25: return blend::set_lum(b, blend::lum(a));
    default: {
      Rgb m;
      for (int k = 0; k < 3; ++k) m[k] = blend::channel(mode, b[k], a[k]);
      return m;
    }
  }
}

// Encoded RGB of one space in another, through XYZ (not clamped).
Rgb convert_rgb(const Rgb& c, Space from, Space to) {
  // The matrix yields linear values of the target space; its curve then encodes them. Colours
  // outside the target leave 0..1, so callers that need the range must clamp.
  const color::Vec3 lin = color::mul(color::space_data(to).from_xyz, color::decode_to_xyz(c, from));
  const mode::Curve& curve = color::space_data(to).curve;
  return {color::curve_encode(curve, lin[0]), color::curve_encode(curve, lin[1]), color::curve_encode(curve, lin[2])};
}

// The per-pixel arithmetic of an adjustment layer, as the GPU kernel does it.
struct AdjustPixel {
  const LayerAdjust& la;
  Mode mode;
  Space space;

  // The grade works on the toned colour, so the order matters. p.grade is dereferenced on the
  // strength of the ADJ_GRADE bit, which layer_adjust sets only when a grade exists.
  Rgb apply(const Rgb& c) const {
    const Prepared& p = la.prepared;
    Rgb t = (la.on & ADJ_TONE_OFF) ? c : p.toned(c);
    if (la.on & ADJ_GRADE) t = p.grade->apply(t);
    return t;
  }
  // The bit guards the table pointer: layer_adjust sets it only for a table of 1025 entries, which
  // is what the 1024 steps here need. For i = 4 the bit is 16 << 4 = 256.
  float curve(int i, float v) const {
    if (!(la.on & (ADJ_CURVE0 << i))) return v;
    return adjust::lut(la.prepared.tone_tables->tables[i]->data(), 1024, v);
  }
  // Gray uses the master curve alone and Lab its three channel curves without the master; the
  // other modes run the master first and the channel's curve on its result.
  Rgb curves(const Rgb& c) const {
    switch (mode) {
      case Mode::Gray: {
        float v = curve(0, c[0]);
        return {v, v, v};
      }
      case Mode::Lab: return {curve(1, c[0]), curve(2, c[1]), curve(3, c[2])};
      case Mode::Cmyk: {
        Rgb o;
        // Curves act on the complement here: a value of 0.8 enters as 0.2, and curves that change
        // nothing return it to 0.8.
        for (int j = 0; j < 3; ++j) o[j] = 1.0f - curve(j + 1, curve(0, 1.0f - c[j]));
        return o;
      }
      default: {
        Rgb o;
        for (int j = 0; j < 3; ++j) o[j] = curve(j + 1, curve(0, c[j]));
        return o;
      }
    }
  }
  // What a film starts from: the backdrop adjusted by the layer's own controls, in encoded sRGB, not blended.
  Rgb toned_for_film(const Rgb& bd) const {
    Rgb t = apply(mode::to_rgb(bd, mode, space));
    // 16 * 31 = 496 covers the five curve bits 16, 32, 64, 128 and 256. With none set, the round
    // trip through the document's mode is spared.
    if (la.on & (ADJ_CURVE0 * 31)) t = mode::to_rgb(curves(mode::from_rgb(t, mode, space)), mode, space);
    if (space != Space::Srgb) t = convert_rgb(t, space, Space::Srgb);
    return t;
  }
  // The film's print of a pixel brought back into the document's encoding.
  Rgb from_film(const Rgb& f) const {
    Rgb c = f;
    if (space != Space::Srgb) {
      c = convert_rgb(f, Space::Srgb, space);
      // Only a converted colour is clamped, as the change of space can push it outside 0..1.
      for (float& v : c) v = clamp01(v);
    }
    return mode::from_rgb(c, mode, space);
  }

  // The adjusted colour of a backdrop colour (straight), before blending.
  Rgb adjusted(const Rgb& bd, bool k_lane) const {
    // The K lane has one value per pixel. It passes the tone part as a gray, the three results are
    // averaged back to one number, and the master and K curves act on its complement.
    if (k_lane) {
      Rgb t = apply({bd[0], bd[0], bd[0]});
      float v = (t[0] + t[1] + t[2]) / 3.0f;
      float a = 1.0f - curve(4, curve(0, 1.0f - v));
      return {a, a, a};
    }
    Rgb a;
    if (mode == Mode::Rgb || mode == Mode::Cmyk) {
      a = apply(bd);
    } else if ((la.on & ADJ_TONE_OFF) || ((la.on & ADJ_TONE_SCAN_ONLY) && !(la.on & ADJ_SCAN))) {
      a = bd;
    } else {
      // The tone part computes in RGB, so a Gray or Lab colour goes there and back; the branch
      // above avoids that trip when the tone part has nothing to do.
      a = mode::from_rgb(apply(mode::to_rgb(bd, mode, space)), mode, space);
    }
    return curves(a);
  }
};

// Everything one tile of the composite reads of the document; or the whole document at once (`whole`), which
// a film needs: its blurs look past any tile.
struct TileInputs {
  // Holds references only: the document and the prepared vectors must outlive it, and it must
  // outlive the engine, which keeps a reference to it in turn.
  const Document& d;
  size_t tile;  // index in the document's tile grid (tile mode)
  uint64_t x0, y0;  // the origin in the document
  uint64_t w, h;
  bool k_lane;
  const std::vector<std::optional<LayerAdjust>>& adjust;
  const std::vector<std::shared_ptr<const PreparedScan>>& scans;
  bool whole = false;
};

// Pixels are addressed by e = (tile index << 16) | (row in the tile << 8) | column in the tile.
inline size_t tile_of(size_t e) { return e >> 16; }
// The low 16 bits are also the array index within a tile, since tiles are stored with rows of 256
// even at the document's edge.
inline size_t in_tile(size_t e) { return e & 0xFFFF; }

// A document-sized raster read at e: through the one tile of a tile-mode walk, else through the grid.
template <class T>
struct Read {
  const Raster<T>* raster = nullptr;
  // When set, the tile part of e is ignored, so an address from any other tile would silently read
  // this one.
  const T* fixed = nullptr;
  explicit operator bool() const { return raster != nullptr; }
  const T& operator[](size_t e) const {
    return fixed ? fixed[in_tile(e)] : raster->tiles[tile_of(e)].data()[in_tile(e)];
  }
};

// A mask's value per pixel; a mask of another size than the document counts 0 where it does not reach.
struct MaskRead {
  Read<uint16_t> same;
  const RasterU16* other = nullptr;
  uint64_t tiles_x = 1;
  explicit operator bool() const { return same || other; }
  float at(size_t e) const {
    if (same) return same[e] / U16;
    // The other raster has its own grid, so the address is turned back into document coordinates
    // first. With tiles_x = 2, tile 3 starts at x = 256, y = 256.
    const uint64_t t = tile_of(e);
    const uint64_t x = (t % tiles_x) * 256 + (e & 255), y = (t / tiles_x) * 256 + ((e >> 8) & 255);
    if (x >= other->width || y >= other->height) return 0.0f;
    return other->pixel_at(x, y) / U16;
  }
};

// The operations that CompositeWalk calls, on images of n_ pixels. Loop bodies may write only
// their own pixel j, because for_each can run rows in parallel; the free list is touched outside
// those loops.
class CpuEngine {
 public:
  using Img = std::vector<RgbaF32>;
  using Plane = std::vector<float>;
  using Base = ClipBase<Img>;

  explicit CpuEngine(const TileInputs& in) : in_(in), n_(in.w * in.h) {}

  bool has_image(size_t i) const { return in_.d.layers[i].is_pixels(); }

  // Makes an image only where the layer's raster can't be used as it is: in the K lane, and for a
  // shown scan. Otherwise it returns nothing and source_at reads the raster directly.
  std::optional<Img> derived_source(size_t i) {
    const Layer& l = in_.d.layers[i];
    if (in_.k_lane) {
      Img o = take();
      const Read<Rgba16> px = pixels(i);
      const Read<Rgba16> kp = l.k_plane ? read(*l.k_plane) : Read<Rgba16>{};
      for_each([&](size_t j, size_t e) {
        // A layer without a K plane counts as 1 everywhere; its alpha still comes from the colour
        // raster.
        float v = kp ? kp[e].r / U16 : 1.0f;
        o[j] = {v, v, v, px[e].a / U16};
      });
      return o;
    }
    if (!in_.scans[i]) return std::nullopt;
    Img o = take();
    const Read<Rgba16> px = pixels(i);
    const PreparedScan& ps = *in_.scans[i];
    for_each([&](size_t j, size_t e) {
      color::Vec3 c = {px[e].r / U16, px[e].g / U16, px[e].b / U16};
      color::Vec3 p = positive(c, ps, in_.d.mode, in_.d.space);
      o[j] = {p[0], p[1], p[2], px[e].a / U16};
    });
    return o;
  }

  Img owned(std::optional<Img> c) { return c ? std::move(*c) : clear(); }
  Img clear() {
    Img o = take();
    // A recycled buffer still holds old pixels. The other users of take() overwrite each pixel, so
    // only this one has to fill.
    std::fill(o.begin(), o.end(), RgbaF32{});
    return o;
  }
  Img copy(const Img& a) { return a; }

  // Splits a source into an opaque colour image and a plane of its alpha times the mask. over()
  // accepts such a plane through `alpha` and puts it in place of the image's own alpha.
  std::pair<Img, Plane> clip(const Source<Img>& src, std::optional<size_t> mask) {
    Img buf = take();
    Plane alpha(n_);
    const MaskRead m = mask ? mask_read(*mask) : MaskRead{};
    for_each([&](size_t j, size_t e) {
      RgbaF32 s = source_at(src, j, e);
      alpha[j] = m ? s.a * m.at(e) : s.a;
      buf[j] = {s.r, s.g, s.b, 1.0f};
    });
    return {std::move(buf), std::move(alpha)};
  }

  Img over(std::optional<Img> backdrop, const Source<Img>& src, const Plane* alpha, std::optional<size_t> own_mask,
           const Base& cb, float opacity, bool pass, uint8_t mode) {
    Img out = take();
    const MaskRead om = own_mask ? mask_read(*own_mask) : MaskRead{};
    const Read<Rgba16> bi = cb.present && cb.image_layer ? pixels(*cb.image_layer) : Read<Rgba16>{};
    const Img* bimg = cb.present ? cb.image : nullptr;
    const MaskRead bm = cb.present && cb.mask_layer ? mask_read(*cb.mask_layer) : MaskRead{};
    for_each([&](size_t j, size_t e) {
      // With no backdrop the layer lands on transparent black.
      RgbaF32 bd = backdrop ? (*backdrop)[j] : RgbaF32{};
      RgbaF32 s = source_at(src, j, e);
      if (alpha) s.a = (*alpha)[j];
      float cov = 1.0f;
      if (om) cov *= om.at(e);
      if (bi) cov *= bi[e].a / U16;
      if (bimg) cov *= (*bimg)[j].a;
      if (bm) cov *= bm.at(e);
      // The coverages multiply: opacity 0.5, an own mask of 0.5 and a clip base alpha of 0.5 leave
      // an amount of 0.125.
      const float amount = opacity * cov;
      if (pass) {
        out[j] = mix_premultiplied(bd, s, amount);
      } else {
        blend::Color4 r = blend::composite({bd.r, bd.g, bd.b, bd.a}, {s.r, s.g, s.b, s.a}, mode, amount);
        out[j] = {r[0], r[1], r[2], r[3]};
      }
    });
    // Handed back only after the loop, which still reads it; the next take() may reuse the buffer.
    if (backdrop) give_back(std::move(*backdrop));
    return out;
  }

  std::optional<Img> adjust(std::optional<Img> backdrop, size_t i, const Base& cb) {
    // Empty for a hidden layer and for one whose settings change nothing; the backdrop then passes
    // through untouched.
    if (!in_.adjust[i]) return backdrop;
    const Layer& l = in_.d.layers[i];
    Img bd = owned(std::move(backdrop));
    AdjustPixel ap{*in_.adjust[i], in_.d.mode, in_.d.space};
    const MaskRead om = mask_on(l) ? mask_read(i) : MaskRead{};
    const Read<Rgba16> bi = cb.present && cb.image_layer ? pixels(*cb.image_layer) : Read<Rgba16>{};
    const Img* bimg = cb.present ? cb.image : nullptr;
    const MaskRead bm = cb.present && cb.mask_layer ? mask_read(*cb.mask_layer) : MaskRead{};
    const uint8_t mode = static_cast<uint8_t>(l.blend);
    // Films act only in a whole-document walk, as their blurs need the neighbouring pixels, and
    // never in the K lane.
    const PreparedFilm* film = in_.whole && !in_.k_lane ? in_.adjust[i]->prepared.film.get() : nullptr;
    Img toned;
    std::vector<RgbaF32> dens;
    // The densities depend on surrounding pixels, so the toned image must be complete before the
    // loop below, which overwrites the backdrop in place.
    if (film) {
      toned = take();
      for_each([&](size_t j, size_t) {
        const Rgb t = ap.toned_for_film({bd[j].r, bd[j].g, bd[j].b});
        toned[j] = {t[0], t[1], t[2], bd[j].a};
      });
      dens = film_densities(*film, toned, in_.w, in_.h, in_.d.width, in_.d.height);
    }
    const bool key_view = !film && !in_.k_lane && in_.adjust[i]->prepared.show_matte;
    for_each([&](size_t j, size_t e) {
      RgbaF32& p = bd[j];
      // Transparent pixels have no colour to adjust, and an adjustment leaves alpha as it is.
      if (p.a <= 0.0f) return;
      if (key_view) {
        // What the qualifier selects in colour over a dimmed gray, whatever the amount.
        const Prepared& pp = in_.adjust[i]->prepared;
        Rgb t = (in_.adjust[i]->on & ADJ_TONE_OFF) ? Rgb{p.r, p.g, p.b} : pp.toned({p.r, p.g, p.b});
        for (float& v : t) v = clamp01(v);
        // The key is judged on the toned colour, but the picture shown is the untoned backdrop.
        float k = qualifier_key(pp.qualifier, t, pp.space);
        if (om) k *= om.at(e);
        // The gray runs from 0.2 for black to 0.5 for white. A key of 1 shows the pixel's own
        // colour, 0 shows this gray.
        const float gray = 0.2f + 0.3f * (0.3f * p.r + 0.59f * p.g + 0.11f * p.b);
        p = {gray + (p.r - gray) * k, gray + (p.g - gray) * k, gray + (p.b - gray) * k, p.a};
        return;
      }
      float cov = 1.0f;
      if (om) cov *= om.at(e);
      if (bi) cov *= bi[e].a / U16;
      if (bimg) cov *= (*bimg)[j].a;
      if (bm) cov *= bm.at(e);
      const float amount = l.opacity * cov;
      // Written as a negation so that a NaN amount also leaves the pixel alone.
      if (!(amount > 0.0f)) return;
      const Rgb b = {p.r, p.g, p.b};
      Rgb a;
      if (film) {
        // Document coordinates place the grain, so it does not depend on how the walk is divided.
        const int64_t x = static_cast<int64_t>(in_.x0 + j % in_.w), y = static_cast<int64_t>(in_.y0 + j / in_.w);
        a = ap.from_film(film_finish(*film, dens[j], x, y, {toned[j].r, toned[j].g, toned[j].b}));
      } else {
        a = ap.adjusted(b, in_.k_lane);
      }
      const Rgb mixed = mode == 0 ? a : blended(mode, b, a);
      // A straight mix towards the blended colour: 0.4 moving to 0.8 by 0.25 gives 0.5.
      p = {b[0] + (mixed[0] - b[0]) * amount, b[1] + (mixed[1] - b[1]) * amount, b[2] + (mixed[2] - b[2]) * amount,
           p.a};
    });
    if (film) give_back(std::move(toned));
    return bd;
  }

  void give_back(Img img) {
    // At most eight spare images are kept; a further one is freed on return.
    if (free_.size() < 8) free_.push_back(std::move(img));
  }
  void give_back(Plane) {}

 private:
  Img take() {
    if (!free_.empty()) {
      Img o = std::move(free_.back());
      free_.pop_back();
      return o;
    }
    return Img(n_);
  }
  template <class T>
  Read<T> read(const Raster<T>& r) const {
    // Valid only for a raster of the document's size, because the tile index is that of the
    // document's grid.
    return {&r, in_.whole ? nullptr : r.tiles[in_.tile].data()};
  }
  Read<Rgba16> pixels(size_t i) const { return read(*in_.d.layers[i].pixels()); }
  MaskRead mask_read(size_t i) const {
    const RasterU16& m = *in_.d.layers[i].mask;
    MaskRead r;
    if (m.width == in_.d.width && m.height == in_.d.height)
      r.same = read(m);
    else
      r.other = &m;
    r.tiles_x = tiles_for(in_.d.width);
    return r;
  }
  RgbaF32 source_at(const Source<Img>& s, size_t j, size_t e) const {
    if (s.image) return (*s.image)[j];
    const Rgba16 p = pixels(*s.layer)[e];
    return {p.r / U16, p.g / U16, p.b / U16, p.a / U16};
  }
  // j: index in the walk's image; e: the pixel's address in the document's tiles.
  template <class F>
  void for_each(F&& f) const {
    // Tile mode stays serial because the tiles themselves already run in parallel; the
    // whole-document walk spreads its rows over the pool instead.
    if (!in_.whole) {
      const size_t t = in_.tile << 16;
      for (uint64_t y = 0; y < in_.h; ++y)
        for (uint64_t x = 0; x < in_.w; ++x) f(y * in_.w + x, t | (y << 8) | x);
      return;
    }
    const uint64_t tx = tiles_for(in_.d.width);
    pool::parallel_for(in_.h, [&](size_t y) {
      // Example with three tiles across: x = 10, y = 300 lies in tile 3, row 44, column 10.
      for (uint64_t x = 0; x < in_.w; ++x)
        f(y * in_.w + x, (((y >> 8) * tx + (x >> 8)) << 16) | ((y & 255) << 8) | (x & 255));
    });
  }

  const TileInputs& in_;
  size_t n_;
  std::vector<Img> free_;
};

}  // namespace

// Colour is weighted by alpha and divided by the new alpha, so it comes back straight. Opaque red
// mixed half way to a transparent pixel gives alpha 0.5 and still full red, not a darkened one.
RgbaF32 mix_premultiplied(const RgbaF32& a, const RgbaF32& b, float t) {
  const float alpha = a.a + (b.a - a.a) * t;
  // Also keeps the division below from dividing by zero.
  if (alpha <= 0.0f) return {};
  RgbaF32 o;
  for (int k = 0; k < 3; ++k) o[k] = clamp01((a[k] * a.a * (1.0f - t) + b[k] * b.a * t) / alpha);
  o.a = std::min(alpha, 1.0f);
  return o;
}

// Walks down from b, since a group's layer sits above its children. If layer 3 is a group starting
// at 1, layers 0..5 are found as 4, 3 with children 1 and 2, then 0, and reversed at the end to
// bottom first.
std::vector<LayerEntry> layer_entries(const Document& document, size_t a, size_t b) {
  std::vector<LayerEntry> out;
  size_t i = b;
  while (i > a) {
    const size_t c = i - 1;
    const Layer& l = document.layers[c];
    if (l.is_group()) {
      const size_t s = Document::group_start(document.layers, document.layers.size(), c);
      LayerEntry e;
      e.index = c;
      e.group = true;
      // A range that begins inside a group takes only the children from a upwards.
      e.children = layer_entries(document, std::max(s, a), c);
      out.push_back(std::move(e));
      i = std::max(s, a);
    } else {
      out.push_back(LayerEntry{c, false, {}});
      i = c;
    }
  }
  std::reverse(out.begin(), out.end());
  return out;
}

Prepared prepare_layer_adjustment(const Document& document, const Adjustments& adjustments, uint64_t w,
                                  uint64_t h) {
  Adjustments a = adjust::adapt_to_document(adjustments, document.mode, adjust::document_shows_scan(document));
  // CMYK documents are prepared in sRGB, whatever their own space is.
  const Space space = document.mode == Mode::Cmyk ? Space::Srgb : document.space;
  return adjust::prepare_adjustment(a, w, h, space, document.mode);
}

std::optional<LayerAdjust> layer_adjust(const Document& document, const Layer& layer, uint64_t w, uint64_t h) {
  const Adjustments* adj = layer.adjustments();
  if (!adj) return std::nullopt;
  LayerAdjust la;
  la.prepared = prepare_layer_adjustment(document, *adj, w, h);
  // The layer whose selection is shown shows what its qualifier picks instead of adjusting (RGB documents).
  if (document.mode == Mode::Rgb && document.shown_selection == layer.id) la.prepared.show_matte = true;
  const Prepared& p = la.prepared;
  // Neutral values for the plain controls: the contrast slope rests at 1, the others at 0.
  const bool sliders = p.contrast_slope == 1.0f && p.highlights == 0.0f && p.shadows == 0.0f && p.whites == 0.0f &&
                       p.blacks == 0.0f && p.vibrance == 0.0f && p.saturation == 0.0f;
  const bool tone_off = !p.scan && !p.exposure_tables && sliders;
  bool any_curve = false;
  if (p.tone_tables)
    for (int i = 0; i < 5; ++i)
      if (p.tone_tables->tables[i] && p.tone_tables->tables[i]->size() == 1025) {
        la.on |= ADJ_CURVE0 << i;
        any_curve = true;
      }
  if (tone_off && !p.grade && !any_curve) {
    // A film alone still acts (it starts from the backdrop toned by nothing), and so does a shown selection.
    if (!p.film && !p.show_matte) return std::nullopt;
    la.on = ADJ_TONE_OFF | ADJ_TONE_SCAN_ONLY;
    return la;
  }
  if (tone_off) la.on |= ADJ_TONE_OFF;
  // A scan conversion alone gives 2 + 512 = 514, a grade alone gives 1 + 8 = 9.
  if (!p.grade && !p.exposure_tables && sliders) la.on |= ADJ_TONE_SCAN_ONLY;
  if (p.exposure_tables) la.on |= ADJ_EXPOSURE;
  if (p.grade) la.on |= ADJ_GRADE;
  if (p.scan) la.on |= ADJ_SCAN;
  return la;
}

bool shows_scan(const Document& document, const Layer& layer) {
  return layer.scan && layer.scan_shown && layer.is_pixels() && document.mode != Mode::Cmyk;
}

std::optional<DocumentComposite> composite_tiles(const Document& document, size_t a, size_t b, bool with_colour) {
  if (!sizes_match(document)) return std::nullopt;
  const size_t bb = std::min(b, document.layers.size());
  const size_t aa = std::min(a, bb);
  const uint64_t W = document.width, H = document.height;
  DocumentComposite out;
  out.image = RasterRgbaF32::filled_rgba_f32(W, H, RgbaF32{});
  if (document.mode == Mode::Cmyk) out.k = RasterRgbaF32::filled_rgba_f32(W, H, RgbaF32{});
  if (W == 0 || H == 0) return out;

  std::vector<std::optional<LayerAdjust>> adjusts(document.layers.size());
  std::vector<std::shared_ptr<const PreparedScan>> scans(document.layers.size());
  // Both vectors are indexed by the layer's place in the document, not in the range, so the engine
  // can use the walk's indices directly.
  for (size_t i = 0; i < document.layers.size(); ++i) {
    const Layer& l = document.layers[i];
    if (!l.visible) continue;
    if (l.is_adjust()) adjusts[i] = layer_adjust(document, l, W, H);
    if (shows_scan(document, l)) scans[i] = l.scan->prepare();
  }
  const std::vector<std::shared_ptr<const PreparedScan>> no_scans(document.layers.size());
  const std::vector<LayerEntry> entries = layer_entries(document, aa, bb);
  const RasterRgbaF32& grid = out.image;
  const size_t tiles = grid.tiles.size();
  bool film = false;
  // Only films within the composited range force the slower whole-document walk.
  for (size_t i = aa; i < bb; ++i) film = film || (adjusts[i] && adjusts[i]->prepared.film);

  // The grid of out.image serves both targets, which were created with the same size.
  auto lane = [&](RasterRgbaF32& target, bool k_lane) {
    if (film && !k_lane) {
      // A film's blurs reach across tiles: the whole document is walked at once.
      TileInputs in{document, 0, 0, 0, W, H, false, adjusts, scans, true};
      CpuEngine engine(in);
      CompositeWalk<CpuEngine> walk(engine, document);
      std::optional<CpuEngine::Img> img = walk.walk(std::nullopt, entries);
      if (!img) return;
      pool::parallel_for(tiles, [&](size_t t) {
        const uint64_t x0 = (t % grid.tiles_x) * 256, y0 = (t / grid.tiles_x) * 256;
        // Tiles at the right and bottom are cut short: a width of 600 leaves 88 columns for the
        // third tile.
        const uint64_t w = std::min<uint64_t>(256, W - x0), h = std::min<uint64_t>(256, H - y0);
        RgbaF32* dst = target.tile_mut(t);
        for (uint64_t y = 0; y < h; ++y)
          for (uint64_t x = 0; x < w; ++x) dst[(y << 8) | x] = (*img)[(y0 + y) * W + x0 + x];
      });
      // Runs once all tiles are written, after the parallel loop has returned.
      share_uniform_tiles(target);
      return;
    }
    pool::parallel_for(tiles, [&](size_t t) {
      const uint64_t tx = t % grid.tiles_x, ty = t / grid.tiles_x;
      const uint64_t w = std::min<uint64_t>(256, W - tx * 256), h = std::min<uint64_t>(256, H - ty * 256);
      TileInputs in{document, t, tx * 256, ty * 256, w, h, k_lane, adjusts, k_lane ? no_scans : scans};
      // One engine per tile, so no buffer list is shared between threads.
      CpuEngine engine(in);
      CompositeWalk<CpuEngine> walk(engine, document);
      std::optional<CpuEngine::Img> img = walk.walk(std::nullopt, entries);
      if (!img) return;
      RgbaF32* dst = target.tile_mut(t);
      for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x) dst[(y << 8) | x] = (*img)[y * w + x];
    });
    share_uniform_tiles(target);
  };
  if (with_colour) lane(out.image, false);
  if (out.k) lane(*out.k, true);
  return out;
}

}  // namespace document

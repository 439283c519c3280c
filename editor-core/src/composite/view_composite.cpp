/*
 * Composites a document on the GPU in square parts and keeps the results in the caller's
 * LayerTextureCache, so that a later request redoes just the parts whose content changed. begin
 * compares the new document with the kept ViewState, marks the parts to redo and queues base parts
 * ahead of top parts. run then works through that queue within a budget, and one part's layer walk
 * may spread over several calls. Both reach the kept images through cache.state, and a generation
 * number ties a ViewComposite to the latest begin on its cache. The screen shares the finished
 * images, so begin replaces those still held elsewhere before new parts are written.
 */
#include "composite/view_composite.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/core_log.h"
#include "color/mode.h"
#include "composite/gpu_composite.h"
#include "composite/gpu_engine.h"
#include "composite/upload_cache.h"
#include "document/composite_walk.h"
#include "gpu/dispatch.h"
#include "gpu/param_block.h"
#include "gpu/seam.h"

namespace gpu {

namespace {

// The smallest alignment of parts; film layers can raise it. Part sizes and padded origins are
// multiples of the alignment in use.
constexpr uint64_t ALIGN = 256;

// Rounding to multiples of m, which must not be 0: with m = 256, 700 goes down to 512 and up to
// 768.
uint64_t down(uint64_t v, uint64_t m) { return v / m * m; }
uint64_t up(uint64_t v, uint64_t m) { return (v + m - 1) / m * m; }
// Coordinates are unsigned, so a margin reaching past the document's left or top edge has to stop
// at 0 instead of wrapping to a huge value.
uint64_t sub0(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

bool inside(PixelRect r, PixelRect w) { return r.x0 >= w.x0 && r.y0 >= w.y0 && r.x1 <= w.x1 && r.y1 <= w.y1; }
PixelRect overlap(PixelRect a, PixelRect b) {
  PixelRect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  // Rectangles that do not meet collapse to zero size here; without this the unsigned widths
  // computed from the result would wrap.
  if (r.x1 < r.x0) r.x1 = r.x0;
  if (r.y1 < r.y0) r.y1 = r.y0;
  return r;
}
bool empty(PixelRect r) { return r.x1 <= r.x0 || r.y1 <= r.y0; }

SharedTexture new_image(const GpuContext& ctx, uint64_t w, uint64_t h) {
  return std::make_shared<GpuTexture>(GpuTexture::create(ctx.device, w, h, TextureFormat::Rgba32Float));
}

void copy_rect(KernelBatch& batch, const GpuTexture& src, uint64_t sx, uint64_t sy, const GpuTexture& dst,
               uint64_t dx, uint64_t dy, uint64_t w, uint64_t h) {
  if (w == 0 || h == 0) return;
  batch.encoder.copy_image_to_image(src.texture, uint32_t(sx), uint32_t(sy), dst.texture, uint32_t(dx),
                                    uint32_t(dy), uint32_t(w), uint32_t(h));
}

// A part's image into the kept window image. An image that is the whole window takes the window image's place
// and hands the old one back in `made` (for the part's pool): a copy of tens of MB less, and on a CPU device
// the window image's fresh memory is never touched.
void put_part(KernelBatch& batch, GpuTexture& made, uint64_t sx, uint64_t sy, GpuTexture& window, uint64_t dx,
              uint64_t dy, uint64_t w, uint64_t h) {
  // Sizes and formats must all match, because after the swap the part's pool owns the old window
  // image and treats it as one of its own. The swap changes the texture inside the shared object,
  // so every holder of that SharedTexture sees the new one; this is why prepare unshares the shown
  // images first.
  if (sx == 0 && sy == 0 && dx == 0 && dy == 0 && made.width == w && made.height == h && window.width == w &&
      window.height == h && made.format == window.format) {
    std::swap(made, window);
    return;
  }
  copy_rect(batch, made, sx, sy, window, dx, dy, w, h);
}

// A new image of the new window's size holding the old image's pixels where the two windows overlap.
SharedTexture shift_window_image(const GpuContext& ctx, KernelBatch& batch, const SharedTexture& old,
                                 PixelRect from, PixelRect to) {
  if (!old) return nullptr;
  SharedTexture n = new_image(ctx, to.x1 - to.x0, to.y1 - to.y0);
  const PixelRect o = overlap(from, to);
  // Each window's origin is taken off its side. Moving from x 0..2048 to 1024..3072 copies
  // document columns 1024..2048 from x 1024 of the old image to x 0 of the new one. The rest of
  // the new image stays unwritten, and prepare marks the parts there as dirty.
  if (!empty(o)) copy_rect(batch, *old, o.x0 - from.x0, o.y0 - from.y0, *n, o.x0 - to.x0, o.y0 - to.y0,
                           o.x1 - o.x0, o.y1 - o.y0);
  return n;
}

// An output image the screen still holds is never written again: it is replaced by an unshared one of the
// same size (a retired one when there is, with the old content unless everything is redone).
void unshare_window_image(const GpuContext& ctx, KernelBatch& batch, ViewState& st, SharedTexture& image,
                          bool whole_redone) {
  // A count of 1 means that only the kept state holds the image, so it can be written in place.
  if (!image || image.use_count() < 2) return;
  SharedTexture n;
  // A retired image can be reused once its count is back to 1, when the list is its last holder.
  for (auto it = st.retired.begin(); it != st.retired.end(); ++it)
    if ((*it).use_count() == 1 && (*it)->width == image->width && (*it)->height == image->height &&
        (*it)->format == image->format) {
      n = std::move(*it);
      st.retired.erase(it);
      break;
    }
  if (!n) {
    if (std::optional<GpuTexture> t = shared_texture_pool::take(ctx, image->width, image->height, image->format))
      n = std::make_shared<GpuTexture>(std::move(*t));
    else
      n = new_image(ctx, image->width, image->height);
  }
  // The old content has to be copied while `image` still names the old texture, as the next line
  // moves it into the retired list.
  if (!whole_redone) copy_rect(batch, *image, 0, 0, *n, 0, 0, image->width, image->height);
  st.retired.push_back(std::move(image));
  while (st.retired.size() > 3) {
    SharedTexture oldest = std::move(st.retired.front());
    st.retired.erase(st.retired.begin());
    // An image that is still held elsewhere just loses this reference and lives until its last
    // holder lets go; only an unshared one may give its texture to the pool.
    if (oldest.use_count() == 1 && oldest->valid()) {
      std::vector<GpuTexture> back;
      back.push_back(std::move(*oldest));
      shared_texture_pool::put_back(ctx, std::move(back));
    }
  }
  image = std::move(n);
}

// Marks every part of the grid that the rectangle, grown by m, meets.
void mark_parts(std::vector<uint8_t>& map, const CompositeTiles& g, PixelRect r, uint64_t m) {
  // With parts of 1024, a change at x 1000..1010 grown by 20 covers 980..1030 and marks parts 0
  // and 1. Growth is cut at the document's edges, so no index falls outside the map.
  const PixelRect grown{sub0(r.x0, m), sub0(r.y0, m), std::min(g.width, r.x1 + m), std::min(g.height, r.y1 + m)};
  if (empty(grown)) return;
  const uint64_t T = g.part_size;
  for (uint64_t py = grown.y0 / T; py * T < grown.y1; ++py)
    for (uint64_t px = grown.x0 / T; px * T < grown.x1; ++px) map[py * g.parts_across + px] = 1;
}

// The rectangles of the tiles a layer changed (the whole document for a new layer).
void changed_tile_rects(const TileChanges& c, uint64_t W, uint64_t H, std::vector<PixelRect>& out) {
  if (c.kind == TileChanges::Kind::Unchanged) return;
  if (c.kind == TileChanges::Kind::New) {
    out.push_back(PixelRect{0, 0, W, H});
    return;
  }
  // Tiles are 256 pixels wide and numbered row by row, with a partial last column counted. At W =
  // 600 there are 3 across, so index 5 is the tile at x 512, y 256, and its right edge is cut to
  // 600.
  const uint64_t across = (W + 255) / 256;
  for (uint64_t i : c.indices) {
    const uint64_t x = (i % across) * 256, y = (i / across) * 256;
    out.push_back(PixelRect{x, y, std::min(x + 256, W), std::min(y + 256, H)});
  }
}

// Brings the layer images up to date, lays out the grid and windows, works out which parts are
// stale, readies the kept images and fills the queue. No part is composited here. The layer images
// come first because their recorded tile changes decide the stale parts.
Result<ViewComposite> prepare(const ContextRef& ref, LayerTextureCache& cache, const Document& d, uint64_t n) {
  const GpuContext& ctx = *ref;
  const uint64_t W = d.width, H = d.height, maxdim = ctx.max_texture_dimension;
  if (W == 0 || H == 0 || W > maxdim || H > maxdim) return fail(GpuDevelopError::TooLarge);
  // A limit of 0 means no limit, and the check does not apply when layers are uploaded on demand.
  if (cache.memory_limit > 0 && !cache.upload_on_demand) {
    const uint64_t need = view_image_bytes(ctx, d, n);
    if (need > cache.memory_limit) {
      core_log("GPU: the view of " + std::to_string(d.layers.size()) + " layers needs " +
               std::to_string(need >> 20) + " MB of images, more than the " + std::to_string(cache.memory_limit >> 20) +
               " MB it may use");
      return fail(GpuDevelopError::TooLarge);
    }
  }
  std::vector<size_t> later;
  std::vector<LayerGpu> layers = prepare_layer_images(cache, ref, d, W, H, true, n, &later);
  upload_cache::trim(d, cache.upload_on_demand);
  const size_t count = d.layers.size();
  std::vector<LayerSummary> base_sum = layer_summaries(d, 0, n), top_sum = layer_summaries(d, n, count);
  bool scan = false;
  for (const Layer& l : d.layers)
    if (l.scan || (l.adjustments() && l.adjustments()->scan)) scan = true;
  // Film layers widen the parts of the range they belong to and align all parts to their largest reduction.
  uint64_t mb = 0, mt = 0, A = ALIGN;
  for (size_t i = 0; i < count; ++i) {
    if (!d.layers[i].visible || !layers[i].adjust || !layers[i].adjust->film) continue;
    // Margins of film layers in the same range add up, since each one reads around pixels that the
    // ones below it have already spread: margins of 40 and 60 need 100. The alignment takes the
    // largest step instead.
    const FilmReach& r = *layers[i].adjust->film;
    (i < n ? mb : mt) += r.margin(W, H);
    A = std::max(A, r.step(W, H));
  }

  CompositeTiles g;
  g.width = W;
  g.height = H;
  g.split = n;
  g.alignment = A;
  g.base_margin = mb;
  g.top_margin = mt;
  // With whole_part and no explicit size, one part covers the document: a longer side of 3000
  // gives 3072. Otherwise a single size serves both ranges, so it is chosen for the larger margin.
  g.part_size = !cache.part_size && cache.whole_part ? up(std::max(W, H), A)
                                                      : view_part_size(cache.part_size, std::max(mb, mt), A, maxdim);
  const uint64_t T = g.part_size;
  g.parts_across = (W + T - 1) / T;
  const uint64_t parts = g.parts_across * ((H + T - 1) / T);

  // Without a view rectangle, or with one that misses the document, the window is the whole
  // document.
  PixelRect top_w{0, 0, W, H};
  if (cache.view_rect) {
    const PixelRect v{cache.view_rect->x0, cache.view_rect->y0, std::min(cache.view_rect->x1, W),
                      std::min(cache.view_rect->y1, H)};
    // The window grows to whole parts so that no part is cut by its edge. With T = 2048 and W =
    // 6000, a view of x 2100..4200 gives a window of 2048..6000.
    if (!empty(v)) top_w = PixelRect{down(v.x0, T), down(v.y0, T), std::min(up(v.x1, T), W), std::min(up(v.y1, T), H)};
  }
  // A top part reads the base under its padded rectangle, so the base window reaches further out
  // by the top margin. T is a multiple of the alignment, so rounding to T covers the padded origin
  // too.
  const PixelRect base_w{down(sub0(top_w.x0, mt), T), down(sub0(top_w.y0, mt), T),
                         std::min(up(top_w.x1 + mt, T), W), std::min(up(top_w.y1 + mt, T), H)};

  KernelBatch batch(ref, 0);
  std::optional<ViewState>& kept = cache.state;
  // The kept images can be reused only if all of these agree. The part size counts only while
  // dirty maps exist, because they are indexed by part; a finished state has none and survives a
  // new grid.
  if (kept && !(kept->n == n && kept->width == W && kept->height == H && kept->mode == d.mode &&
                kept->space == d.space && kept->scan == scan && kept->shown_selection == d.shown_selection &&
                (!kept->has_maps || kept->maps_part_size == T)))
    kept.reset();

  bool base_full = true, top_full = true;
  if (kept) {
    ViewState& st = *kept;
    if (!(st.top_window == top_w) || !(st.base_window == base_w)) {
      st.base = shift_window_image(ctx, batch, st.base, st.base_window, base_w);
      st.base_k = shift_window_image(ctx, batch, st.base_k, st.base_window, base_w);
      st.top = shift_window_image(ctx, batch, st.top, st.top_window, top_w);
      st.top_k = shift_window_image(ctx, batch, st.top_k, st.top_window, top_w);
      st.display = shift_window_image(ctx, batch, st.display, st.top_window, top_w);
      // A finished composite dropped its maps. They start again at zero, so that only the parts
      // the moved window uncovers get marked below.
      if (!st.has_maps) {
        st.has_maps = true;
        st.base_dirty.assign(parts, 0);
        st.top_dirty.assign(parts, 0);
        st.small_change.assign(parts, 0);
        st.maps_part_size = T;
      }
      const PixelRect top_keep = overlap(st.top_window, top_w), base_keep = overlap(st.base_window, base_w);
      // A part must lie wholly inside both the old and the new window to keep its pixels. Others
      // are marked even outside the new window, so that they are redone when a later window
      // reaches them.
      for (uint64_t p = 0; p < parts; ++p) {
        const PixelRect r = g.part_rect(p);
        if (!inside(r, top_keep)) {
          st.top_dirty[p] = 1;
          st.small_change[p] = 0;
        }
        if (st.base && !inside(r, base_keep)) st.base_dirty[p] = 1;
      }
      st.top_window = top_w;
      st.base_window = base_w;
    }
    // Summaries are empty until a composite ran to its end, so the first requests are full.
    base_full = !(st.base_summaries == base_sum);
    // A base that changes as a whole also changes the image every top part starts from, so the top
    // is redone in full as well.
    top_full = base_full || !(st.top_summaries == top_sum);
  }

  // Parts to redo: the changed tiles of the layers, grown by the margin of the range they feed.
  std::vector<uint8_t> base_new(parts, 0), top_new(parts, 0);
  if (n > 0) {
    if (base_full)
      std::fill(base_new.begin(), base_new.end(), 1);
    else {
      std::vector<PixelRect> rects;
      for (size_t i = 0; i < n; ++i) changed_tile_rects(layers[i].changes, W, H, rects);
      for (const PixelRect& r : rects) mark_parts(base_new, g, r, mb);
    }
  }
  if (top_full)
    std::fill(top_new.begin(), top_new.end(), 1);
  else {
    std::vector<PixelRect> rects;
    // Each redone base part counts as a change under the top range. It is then grown by the top
    // margin, because film layers above read beyond the part's edge.
    for (uint64_t p = 0; p < parts; ++p)
      if (base_new[p]) rects.push_back(g.part_rect(p));
    for (size_t i = n; i < count; ++i) changed_tile_rects(layers[i].changes, W, H, rects);
    for (const PixelRect& r : rects) mark_parts(top_new, g, r, mt);
  }
  std::vector<uint8_t> base_map = base_new, top_map = top_new;
  const bool maps = kept && kept->has_maps;
  // Parts an earlier request left undone still hold stale pixels, so they join the new ones even
  // if this edit did not touch them.
  if (maps)
    for (uint64_t p = 0; p < parts; ++p) {
      base_map[p] |= kept->base_dirty[p];
      top_map[p] |= kept->top_dirty[p];
    }
  uint64_t marked = 0;
  for (uint8_t b : top_new) marked += b;
  // Small means at most 4194304 pixels of newly marked parts: one part of 2048 or four of 1024.
  // Parts left over from earlier requests are not counted.
  const bool small = !top_full && T * T * marked <= 4194304;
  std::vector<uint8_t> small_map(parts, 0);
  for (uint64_t p = 0; p < parts; ++p) {
    const uint8_t kd = maps ? kept->top_dirty[p] : 0, ks = maps ? kept->small_change[p] : 0;
    // A newly marked part is small only if this change is small and the part was not already
    // waiting for a larger one. A part that is merely left over keeps its earlier flag.
    small_map[p] = top_new[p] ? uint8_t((kd == 0 || ks == 1) && small) : uint8_t(ks & top_map[p]);
  }

  // Base-layer images are on the device only while base parts are being redone.
  if (!cache.upload_on_demand) {
    bool base_work = false;
    for (uint64_t p = 0; p < parts && n > 0 && !base_work; ++p)
      if (base_map[p]) {
        const PixelRect r = g.part_rect(p);
        // Parts outside the base window will be set aside by run_parts, so they are no reason to
        // hold the base layers on the device.
        base_work = !empty(overlap(r, base_w));
      }
    if (base_work)
      cache.upload_tracked_base(ctx, d, n, later);
    else
      cache.evict_base_images(ctx, d, n);
  }

  // With no kept state both ranges were marked in full above, so the new images may start
  // unwritten. The K images exist for CMYK alone and the display image for every mode but RGB.
  if (!kept) {
    ViewState st;
    st.shown_selection = d.shown_selection;
    st.mode = d.mode;
    st.space = d.space;
    st.scan = scan;
    st.n = n;
    st.width = W;
    st.height = H;
    st.top_window = top_w;
    st.base_window = base_w;
    if (n > 0) {
      st.base = new_image(ctx, base_w.x1 - base_w.x0, base_w.y1 - base_w.y0);
      if (d.mode == Mode::Cmyk) st.base_k = new_image(ctx, base_w.x1 - base_w.x0, base_w.y1 - base_w.y0);
    }
    st.top = new_image(ctx, top_w.x1 - top_w.x0, top_w.y1 - top_w.y0);
    if (d.mode == Mode::Cmyk) st.top_k = new_image(ctx, top_w.x1 - top_w.x0, top_w.y1 - top_w.y0);
    if (d.mode != Mode::Rgb) st.display = new_image(ctx, top_w.x1 - top_w.x0, top_w.y1 - top_w.y0);
    kept = std::move(st);
  }
  ViewState& st = *kept;
  // Nothing of the old content survives a document of one part being redone: no copy of it into the new image.
  const bool window_redone = parts == 1 && top_map[0];
  // Only images that a ViewOutput hands out need this; the base images never leave the state. For
  // RGB documents display is null and the call returns at once.
  unshare_window_image(ctx, batch, st, st.top, top_full || window_redone);
  unshare_window_image(ctx, batch, st, st.top_k, top_full || window_redone);
  unshare_window_image(ctx, batch, st, st.display, top_full || window_redone);
  // The shift and unshare copies are submitted now, ahead of the batches in which the parts write
  // to the same images.
  batch.submit();

  // The maps are stored before any part has run, and run_parts clears a mark once its part is
  // done. If another request replaces this one halfway, the marks that remain tell it what is
  // still stale.
  st.has_maps = true;
  st.base_dirty = base_map;
  st.top_dirty = top_map;
  st.small_change = small_map;
  st.maps_part_size = T;

  // Base parts go first: the padded rectangle of a top part may lie over several base parts, and
  // all of them must be finished when it is copied.
  for (uint64_t p = 0; p < parts && n > 0; ++p)
    if (base_map[p]) g.queue.push_back(ViewPart{ViewPart::Base, p});
  for (uint64_t p = 0; p < parts; ++p)
    if (top_map[p]) g.queue.push_back(ViewPart{ViewPart::Top, p});
  g.small_change = small_map;
  g.visible_end = g.near_end = g.queue.size();
  cache.parts_composited = 0;
  // A ViewComposite from an earlier begin now carries an outdated number and is refused by
  // run_parts, so it cannot write old content into the kept images.
  cache.generation += 1;

  ViewComposite vc;
  vc.document = d.clone();
  vc.tables = std::move(layers);
  for (LayerGpu& l : vc.tables) {  // the images stay in the cache; runs take them from there
    l.image = l.mask = l.k_plane = nullptr;
    l.changes = TileChanges{};
  }
  vc.base_summaries = std::move(base_sum);
  vc.top_summaries = std::move(top_sum);
  vc.tiles = std::move(g);
  vc.context = ref;
  vc.generation = cache.generation;
  vc.small_change = small;
  std::sort(later.begin(), later.end());
  vc.pending_uploads = std::move(later);
  return vc;
}

// Counts an entry and everything nested in it; a group of three plain layers counts 4.
uint64_t layers_in(const document::LayerEntry& e) {
  uint64_t n = 1;
  for (const document::LayerEntry& c : e.children) n += layers_in(c);
  return n;
}

// Where the steps of a part's walk begin: a group or an unclipped layer needs nothing of the entries before it
// but the image they made, so the walk may stop before it and go on from that image. Each step holds at least
// `step` layers (the last may hold fewer); 0 is one step. The entries' count closes the list.
std::vector<size_t> walk_cuts(const Document& d, const std::vector<document::LayerEntry>& entries, uint64_t step) {
  std::vector<size_t> cuts{0};
  uint64_t held = 0;
  for (size_t j = 0; j < entries.size() && step > 0; ++j) {
    // Six unclipped layers with a step of 2 give the cuts 0, 2, 4, 6. If the layer at index 2 is
    // clipped, the first cut moves on to 3, since a clipped layer cannot be parted from what it is
    // clipped to.
    if (held >= step && (entries[j].group || !d.layers[entries[j].index].clipped)) {
      cuts.push_back(j);
      held = 0;
    }
    held += layers_in(entries[j]);
  }
  cuts.push_back(entries.size());
  return cuts;
}

// One step of a queued part: the next slice of its layer walk and, once the walk is through, its result put
// into the kept image (and shown as RGB for a top part of a Gray, Lab or CMYK document). True when the part is
// done.
bool composite_part(const ContextRef& ref, LayerTextureCache& cache, ViewComposite& vc, ViewState& st,
                    const ViewPart& part, PixelRect r, PixelRect padded) {
  const GpuContext& ctx = *ref;
  const Document& d = vc.document;
  const uint64_t W = d.width, H = d.height;
  const uint64_t pw = padded.x1 - padded.x0, ph = padded.y1 - padded.y0;
  const bool top = part.kind == ViewPart::Top;
  const uint64_t n = vc.tiles.split;
  KernelBatch batch(ref, 0);
  TexturePool pool(batch.context, pw, ph);
  const DocumentModeBlock block = document_mode_block(d.space, d.mode);
  const std::vector<document::LayerEntry> entries =
      top ? document::layer_entries(d, n, d.layers.size()) : document::layer_entries(d, 0, n);
  if (vc.walking && !(vc.walking->part == part)) vc.walking.reset();  // the queue was reordered meanwhile
  const bool first = !vc.walking;
  const size_t from = first ? 0 : vc.walking->next;
  size_t to = entries.size();
  // Takes the first cut beyond the place already reached. The list is rebuilt on every call from
  // the request's own copy of the document, so live edits do not move the cuts between steps.
  for (size_t c : walk_cuts(d, entries, cache.walk_step_layers))
    if (c > from) {
      to = c;
      break;
    }
  const bool last = to >= entries.size();
  // Uploading once, at the part's first step, is enough: run_parts releases these images only when
  // the queue is through.
  if (cache.upload_on_demand && first)
    upload_part_layers(cache, ctx, d, top ? n : 0, top ? d.layers.size() : n, padded);
  const std::vector<LayerGpu> layers = cached_layer_images(cache, d, vc.tables, cache.upload_on_demand);
  Buffer win = words_buffer(ctx, {int64_t(padded.x0), int64_t(padded.y0), int64_t(W), int64_t(H), 1, 0, 0});
  Buffer win_none = words_buffer(ctx, {int64_t(padded.x0), int64_t(padded.y0), int64_t(W), int64_t(H), 0, 0, 0});
  const std::vector<document::LayerEntry> slice(entries.begin() + static_cast<std::ptrdiff_t>(from),
                                                entries.begin() + static_cast<std::ptrdiff_t>(to));

  // A top part starts from the base under its padded rectangle; a later step from what the earlier ones made.
  auto start = [&](const SharedTexture& base) -> std::optional<GpuTexture> {
    if (!top || !base) return std::nullopt;
    GpuTexture img = pool.take(TextureFormat::Rgba32Float);
    // The base image begins at the base window's origin and not at the document's, hence the
    // subtraction. Its window was widened by the top margin so that this read stays inside it.
    copy_rect(batch, *base, padded.x0 - st.base_window.x0, padded.y0 - st.base_window.y0, img, 0, 0, pw, ph);
    return img;
  };
  auto run_walk = [&](bool k, std::optional<GpuTexture> from_image) -> std::optional<GpuTexture> {
    GpuEngine engine(ctx, batch, pool, d, layers, win, win_none, block, k);
    engine.frame(W, H, int64_t(padded.x0), int64_t(padded.y0));
    document::CompositeWalk<GpuEngine> walk(engine, d);
    std::optional<GpuTexture> made = walk.walk(std::move(from_image), slice);
    if (last) return engine.owned(std::move(made));
    return made;
  };
  // The K channel of CMYK is a second walk over the same slice with an image of its own; both
  // lanes advance together and are kept together between steps.
  std::optional<GpuTexture> colour_made = run_walk(false, first ? start(st.base) : std::move(vc.walking->colour));
  std::optional<GpuTexture> k_lane;
  if (d.mode == Mode::Cmyk) k_lane = run_walk(true, first ? start(st.base_k) : std::move(vc.walking->k_lane));
  if (!last) {
    batch.submit();
    // The unfinished images move into `walking` before the pool is released, so the next step can
    // go on from them.
    vc.walking = ViewComposite::Walking{part, to, std::move(colour_made), std::move(k_lane)};
    pool.release_all();
    return false;
  }
  vc.walking.reset();
  GpuTexture colour = std::move(*colour_made);

  // Only the part itself is kept; the margin around it was composited just to give film layers
  // correct neighbours. sx and sy skip that margin within the padded image.
  const uint64_t w = r.x1 - r.x0, h = r.y1 - r.y0, sx = r.x0 - padded.x0, sy = r.y0 - padded.y0;
  if (w > 0 && h > 0) {
    if (!top) {
      const uint64_t dx = r.x0 - st.base_window.x0, dy = r.y0 - st.base_window.y0;
      put_part(batch, colour, sx, sy, *st.base, dx, dy, w, h);
      if (k_lane && st.base_k) put_part(batch, *k_lane, sx, sy, *st.base_k, dx, dy, w, h);
    } else {
      const uint64_t dx = r.x0 - st.top_window.x0, dy = r.y0 - st.top_window.y0;
      // The RGB form is made from the part's image before that image may become the window image.
      if (d.mode != Mode::Rgb && st.display) {
        GpuTexture shown = pool.take(TextureFormat::Rgba32Float);
        // CMYK needs both lanes and the cache's grid for this kernel. Without a grid it takes the
        // general conversion below, which reads the colour image alone.
        if (d.mode == Mode::Cmyk && cache.grid && k_lane) {
          run_kernel_over(batch, "cmp_cmyk",
                          {Binding::read(colour), Binding::read(*k_lane), Binding::written(shown),
                           Binding::buf(gpu_params_buffer(ctx, floats_of(CmykParams{.grid_size = 17.0f}))),
                           Binding::buf(cache.grid)},
                          pw, ph);
        } else {
          const ToRgbParams prm{.doc_space = mode::gpu_block(d.mode, d.space)};
          run_kernel_over(
              batch, "cmp_to_rgb",
              {Binding::read(colour), Binding::written(shown), Binding::buf(gpu_params_buffer(ctx, floats_of(prm)))},
              pw, ph);
        }
        put_part(batch, shown, sx, sy, *st.display, dx, dy, w, h);
        pool.give_back(std::move(shown));
      }
      put_part(batch, colour, sx, sy, *st.top, dx, dy, w, h);
      if (k_lane && st.top_k) put_part(batch, *k_lane, sx, sy, *st.top_k, dx, dy, w, h);
    }
  }
  // Called while the part's commands are recorded but not yet submitted.
  if (Seam* s = seam()) s->part_recorded(ctx, r);
  batch.submit();
  // After a swap in put_part these hold the former window images, which the pool takes back like
  // its own.
  pool.give_back(std::move(colour));
  if (k_lane) pool.give_back(std::move(*k_lane));
  pool.release_all();
  return true;
}

// NotFinished covers both work left in the queue and parts set aside outside the window.
enum class RunEnd : uint8_t { Output, NotFinished };

Result<RunEnd> run_parts(const ContextRef& ref, LayerTextureCache& cache, ViewComposite& vc, uint64_t budget,
                         std::optional<ViewOutput>& output) {
  const GpuContext& ctx = *ref;
  const std::shared_ptr<GpuContext> made_on = vc.context.lock();
  const bool same_context = made_on.get() == &ctx && cache.belongs_to(ctx);
  if (vc.generation != cache.generation || !same_context) {
    // Textures belong to the device that made them, so a changed context makes the kept state
    // useless. A generation mismatch alone leaves it, as it then belongs to a newer request.
    if (!same_context) cache.state.reset();
    return fail(GpuDevelopError::Failed);
  }
  if (!cache.state) return fail(GpuDevelopError::Failed);
  if (!vc.pending_uploads.empty()) {
    upload_later(cache, ctx, vc.document, vc.pending_uploads);
    return RunEnd::NotFinished;
  }
  // The state is moved out of the cache while parts run, so every return after this point has to
  // put it back, or the next request would start from nothing.
  ViewState st = std::move(*cache.state);
  cache.state.reset();
  CompositeTiles& g = vc.tiles;
  const uint64_t limit = budget == 0 ? 1 : budget;
  const uint64_t first = cache.parts_composited;
  // Comparing the difference with the limit keeps a budget of UINT64_MAX from overflowing, which
  // first + limit could do.
  while (g.position < g.queue.size() && cache.parts_composited - first < limit) {
    const ViewPart part = g.queue[g.position];
    const PixelRect r = g.part_rect(part.index);
    const bool top = part.kind == ViewPart::Top;
    const PixelRect window = top ? st.top_window : st.base_window;
    // A part outside the window is set aside without using budget. Its dirty mark stays, so the
    // next begin queues it again.
    if (!empty(r) && !inside(r, window)) {
      ++g.position;
      g.deferred.push_back(part);
      continue;
    }
    const uint64_t m = top ? g.top_margin : g.base_margin;
    // The origin is rounded down so that the reduced grids of film layers line up from part to
    // part. For a part at x 2048, a margin of 100 and an alignment of 256, padding starts at 1792,
    // so sx is 256 in composite_part.
    const PixelRect padded{down(sub0(r.x0, m), g.alignment), down(sub0(r.y0, m), g.alignment),
                           std::min(r.x1 + m, g.width), std::min(r.y1 + m, g.height)};
    const uint64_t pw = padded.x1 - padded.x0, ph = padded.y1 - padded.y0;
    if (pw == 0 || ph == 0 || pw > ctx.max_texture_dimension || ph > ctx.max_texture_dimension) {
      cache.state = std::move(st);
      return fail(GpuDevelopError::TooLarge);
    }
    cache.parts_composited += 1;
    // An unfinished walk uses up a step but leaves the position alone, so the next step takes the
    // same part. A base part without a base image is just ticked off.
    if ((top || st.base) && !composite_part(ref, cache, vc, st, part, r, padded)) continue;
    ++g.position;
    if (st.has_maps && part.index < st.top_dirty.size()) (top ? st.top_dirty : st.base_dirty)[part.index] = 0;
  }
  if (g.position >= g.queue.size()) cache.release_part_uploads(ctx);
  if (g.position >= g.queue.size() && g.deferred.empty()) {
    st.base_summaries = std::move(vc.base_summaries);  // the composite is through: its summaries are the state's
    st.top_summaries = std::move(vc.top_summaries);
    st.has_maps = false;
    st.base_dirty.clear();
    st.top_dirty.clear();
    st.small_change.clear();
    ViewOutput out;
    // The output shares these images with the state. That extra reference makes
    // unshare_window_image replace them at the next request if the screen still holds them.
    out.top = st.top;
    out.display = st.display ? st.display : st.top;
    out.top_k = st.top_k;
    out.context = ref;
    out.x0 = st.top_window.x0;
    out.y0 = st.top_window.y0;
    out.width = st.width;
    out.height = st.height;
    output = std::move(out);
    cache.state = std::move(st);
    cache.evict_base_images(ctx, vc.document, vc.tiles.split);
    return RunEnd::Output;
  }
  cache.state = std::move(st);
  return RunEnd::NotFinished;
}

}  // namespace

// With alignment 256 and a large texture limit, margin 0 gives 2048; margin 300 leaves 2508 - 600
// = 1908, rounded down to 1792. A margin of 1300 leaves 0, and the result is the alignment itself.
uint64_t view_part_size(std::optional<uint64_t> explicit_size, uint64_t margin, uint64_t alignment,
                        uint64_t max_dimension) {
  const uint64_t A = std::max<uint64_t>(alignment, 1);
  const uint64_t t0 = explicit_size ? *explicit_size
                                    : std::min({uint64_t{2048}, sub0(2508, 2 * margin), sub0(max_dimension, A + 2 * margin)});
  const uint64_t t = t0 - t0 % A;
  return t < A ? A : t;
}

Result<ViewComposite> ViewComposite::begin(LayerTextureCache& cache, const Document& document, uint64_t n) {
  uint64_t split = std::min<uint64_t>(n, document.layers.size());
  // A base of a single layer is not kept; that layer is composited with the top range.
  if (split < 2) split = 0;
  if (!layer_sizes_match(document)) {
    core_log("GPU: a composite with images of another size than the document's");
    return fail(GpuDevelopError::Failed);
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    Result<ContextRef> got = gpu::context();
    if (!got) return fail(got.error());
    ContextRef ctx = *got;
    Result<ViewComposite> r = fail(GpuDevelopError::Failed);
    {
      GpuContext::DeviceGuard guard = ctx->device_guard();
      ErrorScopes scopes(*ctx);
      r = prepare(ctx, cache, document, split);
      // GPU errors surface here and not in prepare's result, so even a successful result is
      // replaced by a failure when a scope caught one or the device was lost.
      const bool caught = scopes.pop_and_log();
      if (caught || ctx->lost->load()) r = fail(GpuDevelopError::Failed);
    }
    const bool lost = ctx->lost->load();
    ctx.reset();
    // Only a lost device earns a second attempt, on whatever context is then current. The
    // reference to the lost one is dropped first.
    if (!r && r.error() == GpuDevelopError::Failed && lost && attempt == 0) continue;
    return r;
  }
  return fail(GpuDevelopError::Failed);
}

Result<std::optional<ViewOutput>> ViewComposite::run(LayerTextureCache& cache, uint64_t budget) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    Result<ContextRef> got = gpu::context();
    if (!got) return fail(got.error());
    ContextRef ctx = *got;
    std::optional<ViewOutput> output;
    Result<RunEnd> r = fail(GpuDevelopError::Failed);
    {
      GpuContext::DeviceGuard guard = ctx->device_guard();
      ErrorScopes scopes(*ctx);
      r = run_parts(ctx, cache, *this, budget, output);
      const bool caught = scopes.pop_and_log();
      if (caught || ctx->lost->load()) r = fail(GpuDevelopError::Failed);
    }
    const bool lost = ctx->lost->load();
    ctx.reset();
    if (!r) {
      // If the retry gets a new context, run_parts drops the kept state and fails, so the caller
      // has to start again with begin.
      if (r.error() == GpuDevelopError::Failed && lost && attempt == 0) continue;
      return fail(r.error());
    }
    if (*r == RunEnd::Output) return output;
    return std::optional<ViewOutput>{};
  }
  return fail(GpuDevelopError::Failed);
}

bool view_gpu_done(const ViewSubmission& s) {
  if (s.done && s.done->load()) return true;
  const std::shared_ptr<GpuContext> made_on = s.context.lock();
  const ContextRef current = peek_context();
  // A submission on a lost, replaced or released context counts as done, since waiting for its
  // flag could go on for ever.
  if (!made_on || !current || current != made_on || current->lost->load()) return true;
  {
    GpuContext::DeviceGuard guard = current->device_guard();
    // The poll does not wait, but it can let the completion be reported, so the flag is read once
    // more afterwards.
    current->device->poll_nonblocking();
  }
  return s.done && s.done->load();
}

std::chrono::steady_clock::duration gpu_elapsed_since(const std::shared_ptr<FinishedAt>& slot,
                                                      std::chrono::steady_clock::time_point start) {
  std::optional<std::chrono::steady_clock::time_point> at;
  if (slot) {
    // The instant is copied under the slot's lock, because it may be recorded while this runs.
    std::lock_guard lk(slot->lock);
    at = slot->instant;
  }
  const auto d = at.value_or(std::chrono::steady_clock::now()) - start;
  return d.count() < 0 ? std::chrono::steady_clock::duration::zero() : d;
}

}  // namespace gpu

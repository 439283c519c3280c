/*
 * Turns channel views into 16-bit planes and moves such planes between the selection and the
 * document's stored channels. Loading runs channel_plane, measures the result with
 * plane_content_extent and hands a mask shape to replace_selection. Saving copies the session's
 * selection mask into a new channel and shows it. Saving and deleting push history before they
 * touch the document and report the edit last.
 */
#include "commands/channel_commands.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "composite/gpu_composite.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"
#include "selection/shape.h"
#include "kit/i18n.h"
#include "raster/pool.h"
#include "host/services/window/window_service.h"

using feature::Context;
using C = Command;

namespace {

uint16_t to_sample(float v) {
  // Written as a negated test so that NaN also gives 0. Values above 1 are capped, and the added
  // half rounds to nearest: 0.5 becomes 32768.
  if (!(v > 0.0f)) return 0;
  return static_cast<uint16_t>(std::min(v, 1.0f) * 65535.0f + 0.5f);
}

// One plane tile per distinct source tile (pair), converted in parallel; shared sources stay shared.
template <class Convert>
RasterU16 plane_from(const RasterRgbaF32& image, const RasterRgbaF32* k, Convert convert) {
  RasterU16 out = RasterU16::zeroed(image.width, image.height);
  std::unordered_map<uint64_t, size_t> first;  // key of the source tile(s) -> first slot holding them
  std::vector<size_t> distinct;
  std::vector<size_t> copy_of(image.tiles.size());
  for (size_t i = 0; i < image.tiles.size(); ++i) {
    // Tiles with the same identity share their samples, so they are converted once. Both images
    // are read at the same tile index, so k must have the same size as the image.
    const uint64_t key = image.tiles[i].identity() * 1000003u ^ (k ? k->tiles[i].identity() : 0);
    auto [it, fresh] = first.emplace(key, i);
    if (fresh) distinct.push_back(i);
    copy_of[i] = it->second;
  }
  // Each task writes only its own output tile, so no lock is needed.
  pool::parallel_for(distinct.size(), [&](size_t n) {
    const size_t i = distinct[n];
    const RgbaF32* src = image.tiles[i].data();
    const RgbaF32* ks = k ? k->tiles[i].data() : nullptr;
    uint16_t* dst = out.tile_mut(i);
    for (size_t p = 0; p < TILE_SAMPLES; ++p) dst[p] = to_sample(convert(src[p], ks ? &ks[p] : nullptr));
  });
  // Runs after the conversion, when the first slots are filled. For source tiles A, A, B, distinct
  // is {0, 2} and copy_of is {0, 0, 2}, so slot 1 takes the tile of slot 0.
  for (size_t i = 0; i < out.tiles.size(); ++i)
    if (copy_of[i] != i) out.tiles[i] = out.tiles[copy_of[i]];
  return out;
}

}  // namespace

std::optional<PixelRect> plane_content_extent(const RasterU16& plane) {
  // Above 0.002 of full: 131.07, so 132 and up.
  constexpr uint16_t THRESHOLD = 131;
  std::mutex m;
  std::optional<PixelRect> out;
  pool::parallel_for(plane.tiles.size(), [&](size_t i) {
    const uint64_t tx = i % plane.tiles_x, ty = i / plane.tiles_x;
    const uint64_t x0 = tx * TILE_SIDE, y0 = ty * TILE_SIDE;
    // Tiles at the right and bottom edges may reach past the plane, and samples out there must not
    // count. The inner min keeps the unsigned subtraction from wrapping.
    const uint64_t w = std::min<uint64_t>(TILE_SIDE, plane.width - std::min(plane.width, x0));
    const uint64_t h = std::min<uint64_t>(TILE_SIDE, plane.height - std::min(plane.height, y0));
    const uint16_t* d = plane.tiles[i].data();
    // Starts inside out so that the first hit sets all four edges. The far edges are exclusive, so
    // a hit makes x1 at least 1, and an x1 of 0 means the tile had none.
    PixelRect r{UINT64_MAX, UINT64_MAX, 0, 0};
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x)
        if (d[y * TILE_SIDE + x] > THRESHOLD) {
          r.x0 = std::min(r.x0, x0 + x);
          r.y0 = std::min(r.y0, y0 + y);
          r.x1 = std::max(r.x1, x0 + x + 1);
          r.y1 = std::max(r.y1, y0 + y + 1);
        }
    if (r.x1 == 0) return;
    // Tasks share only the merged rectangle, so the lock covers just the union, whose result does
    // not depend on the order of the tiles.
    std::lock_guard lock(m);
    if (!out) out = r;
    else out = PixelRect{std::min(out->x0, r.x0), std::min(out->y0, r.y0), std::max(out->x1, r.x1),
                         std::max(out->y1, r.y1)};
  });
  return out;
}

// There are three outcomes: an error when compositing fails, an empty optional when the view names
// nothing in the document, or the plane.
gpu::Result<std::optional<RasterU16>> channel_plane(const Document& d, ChannelView view) {
  switch (view.kind) {
    case ChannelView::Kind::Composite: {
      gpu::Result<RasterRgbaF32> rgb = gpu::composite_as_rgb(d);
      if (!rgb) return fail(rgb.error());
      return std::optional<RasterU16>(plane_from(*rgb, nullptr, [](const RgbaF32& p, const RgbaF32*) {
        // The weights add up to 1, so opaque white selects fully. Multiplying by alpha leaves
        // transparent areas unselected.
        return (0.3f * p.r + 0.59f * p.g + 0.11f * p.b) * p.a;
      }));
    }
    case ChannelView::Kind::Colour: {
      gpu::Result<DocumentComposite> c = gpu::composite_on_gpu(d, 0, d.layers.size());
      if (!c) return fail(c.error());
      // A K plane of another size is left out, because plane_from pairs the tiles by index.
      const RasterRgbaF32* k = c->k && c->k->same_size(c->image) ? &*c->k : nullptr;
      const int index = view.index;
      return std::optional<RasterU16>(plane_from(c->image, index == 3 ? k : nullptr,
                                                 [index](const RgbaF32& p, const RgbaF32* kp) {
                                                   // Index 3 reads the K plane, or the third component
                                                   // when there is none. Other indices are capped at 2
                                                   // to stay within the colour components.
                                                   if (index == 3) return (kp ? kp->r : p.b) * p.a;
                                                   return p[std::min(index, 2)] * p.a;
                                                 }));
    }
    case ChannelView::Kind::Mask: {
      const Layer* a = d.active_layer();
      if (!a || !a->mask) return std::optional<RasterU16>();
      return std::optional<RasterU16>(*a->mask);
    }
    case ChannelView::Kind::Alpha:
      if (view.index >= d.channels.size()) return std::optional<RasterU16>();
      return std::optional<RasterU16>(d.channels[view.index].plane);
  }
  return std::optional<RasterU16>();
}

void delete_alpha_channel(Context& cx) {
  OpenDocument* tab = cx.ops().active_document();
  if (!tab || tab->channel_view.kind != ChannelView::Kind::Alpha) return;
  cx.commands().push_history("channel.delete");
  std::vector<Channel>& channels = tab->session.document.channels;
  if (tab->channel_view.index < channels.size())
    channels.erase(channels.begin() + tab->channel_view.index);
  // The old index would now name the next channel or none: after deleting index 1 of three, index
  // 1 is the former third. The view goes back to the composite instead.
  tab->channel_view = {};
  cx.ops().layer_edited();
}

void save_selection_as_channel(Context& cx) {
  OpenDocument* tab = cx.ops().active_document();
  const uint64_t n = tab ? tab->session.document.channels.size() + 1 : 1;
  const std::string name = i18n::tr_args(cx.lang(), "channel.alpha.name", {n});
  cx.commands().push_history("cmd.channel.save");
  if (!tab || !tab->session.selection_mask) return;
  Document& d = tab->session.document;
  // The mask is copied, so the selection stays in place. The new channel is last, and its index
  // becomes the shown view.
  d.channels.push_back(Channel{name, *tab->session.selection_mask});
  tab->channel_view = {ChannelView::Kind::Alpha, static_cast<uint8_t>(d.channels.size() - 1)};
  cx.ops().layer_edited();
}

void load_channel_as_selection(Context& cx, ChannelView view, bool add, bool subtract) {
  OpenDocument* tab = cx.ops().active_document();
  if (!tab) return;
  Session& s = tab->session;
  gpu::Result<std::optional<RasterU16>> plane = channel_plane(s.document, view);
  if (!plane) {
    cx.main_window().toast(std::string(i18n::tr(cx.lang(), "op.gpu.failed")), true);
    return;
  }
  if (!*plane) return;
  const std::optional<PixelRect> extent = plane_content_extent(**plane);
  // A plane with nothing above the threshold would make an invisible selection, so the user is
  // told and the present one stays.
  if (!extent) {
    cx.main_window().toast(std::string(i18n::tr(cx.lang(), "channel.empty")), true);
    return;
  }
  Shape mask;
  mask.v = Shape::Mask{std::make_shared<const RasterU16>(std::move(**plane)), float(extent->x0), float(extent->y0),
                       float(extent->x1), float(extent->y1)};
  if (add || subtract) {
    // With nothing selected, adding is a plain load, and subtracting has nothing to take from.
    if (!s.selection) {
      if (subtract) return;
      cx.ops().replace_selection(std::move(mask));
      return;
    }
    // The present selection goes first and the loaded mask second, carrying the subtract flag:
    // false joins them, true cuts the mask out.
    Shape::Group group;
    group.items.push_back(ShapeItem{{s.selection->clone()}, false});
    group.items.push_back(ShapeItem{{std::move(mask)}, subtract});
    Shape combined;
    combined.v = std::move(group);
    cx.ops().replace_selection(std::move(combined));
    return;
  }
  cx.ops().replace_selection(std::move(mask));
}

void install_channel_commands(feature::Registry& r) {
  r.add_command({.command = C::ChannelSave,
                 .needs_document = true,
                 .available =
                     [](const Context& cx) {
                       const OpenDocument* tab = cx.ops().active_document();
                       return tab && tab->session.selection_mask.has_value();
                     },
                 .run = save_selection_as_channel});
  // This row has no availability test because every view kind can be loaded. Without a tab the
  // view passed is a default one, and the function returns before using it.
  r.add_command({.command = C::ChannelLoad, .needs_document = true, .run = [](Context& cx) {
                   const OpenDocument* tab = cx.ops().active_document();
                   load_channel_as_selection(cx, tab ? tab->channel_view : ChannelView{}, false, false);
                 }});
  r.add_command({.command = C::ChannelDelete,
                 .needs_document = true,
                 .available =
                     [](const Context& cx) {
                       const OpenDocument* tab = cx.ops().active_document();
                       return tab && tab->channel_view.kind == ChannelView::Kind::Alpha;
                     },
                 .run = delete_alpha_channel});
}

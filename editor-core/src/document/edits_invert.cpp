// The invert of the paint target: per distinct tile without a selection, per selection tile class with one.
#include <algorithm>
#include <unordered_map>

#include "document/edits.h"
#include "raster/region_edits.h"

namespace {

enum class Coverage : uint8_t { Empty, Full, Partial };

// The scan ends as soon as both flags are down: a tile that starts 0, 65535 is known to be Partial
// after two samples.
Coverage classify(const Tile<uint16_t>& t) {
  const uint16_t* s = t.data();
  bool all_zero = true, all_full = true;
  for (size_t i = 0; i < TILE_SAMPLES && (all_zero || all_full); ++i) {
    all_zero = all_zero && s[i] == 0;
    all_full = all_full && s[i] == 65535;
  }
  return all_zero ? Coverage::Empty : all_full ? Coverage::Full : Coverage::Partial;
}

inline float mix(float x, float w, float k) { return x + w * (k - 2.0f * x); }

// The whole-tile rule at weight 1 over the distinct tiles of the slots: a tile is copied only at its first
// changing sample, and slots that shared a tile share the new one.
template <TileElement T, class Rule>
void invert_distinct(Raster<T>& plane, const std::vector<size_t>& slots, bool check_job, Rule&& rule) {
  // Slots are grouped by tile identity: slots 0, 1, 2 holding tiles A, B, A give first = {0, 1}
  // and of_slot = {0, 1, 0}.
  std::unordered_map<uint64_t, size_t> index;
  std::vector<size_t> first;
  std::vector<size_t> of_slot(slots.size());
  for (size_t k = 0; k < slots.size(); ++k) {
    auto [it, fresh] = index.emplace(plane.tiles[slots[k]].identity(), first.size());
    if (fresh) first.push_back(slots[k]);
    of_slot[k] = it->second;
  }
  // An entry stays empty when its tile did not change or the job was stopped, and its slots then
  // keep the tile they have. Each task writes only its own entry; the plane's slots are reassigned
  // after the parallel part, so no task reads a slot while it changes.
  std::vector<std::optional<Tile<T>>> made(first.size());
  pool::parallel_for(first.size(), [&](size_t d) {
    if (check_job && job::is_cancelled()) return;
    const T* s = plane.tiles[first[d]].data();
    size_t i = 0;
    T changed{};
    for (; i < TILE_SAMPLES; ++i) {
      changed = rule(s[i], 1.0f);
      // The samples before i came out unchanged, so the copy already holds their right values and
      // writing can start at i.
      if (!(changed == s[i])) break;
    }
    if (i == TILE_SAMPLES) return;
    Tile<T> copy = Tile<T>::copy_of(s);
    T* o = copy.make_mut();
    o[i] = changed;
    for (++i; i < TILE_SAMPLES; ++i) o[i] = rule(s[i], 1.0f);
    made[d] = std::move(copy);
  });
  for (size_t k = 0; k < slots.size(); ++k)
    if (made[of_slot[k]]) plane.tiles[slots[k]] = *made[of_slot[k]];
}

// One plane by the route the selection calls for.
template <TileElement T, class Rule>
void invert_plane(Raster<T>& plane, const RasterU16* selection, Rule&& rule) {
  if (!selection) {
    std::vector<size_t> all(plane.tiles.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    invert_distinct(plane, all, true, rule);
    return;
  }
  const RasterU16& sel = *selection;
  // Equal sizes mean equal tile grids, so slot i covers the same pixels in the plane and in the
  // selection.
  if (sel.width == plane.width && sel.height == plane.height) {
    std::unordered_map<uint64_t, Coverage> classes;
    std::vector<size_t> firsts;
    for (size_t i = 0; i < sel.tiles.size(); ++i)
      if (classes.emplace(sel.tiles[i].identity(), Coverage::Empty).second) firsts.push_back(i);
    // The tasks write to this vector and the map is filled afterwards in one thread, since
    // concurrent writes to an unordered_map would race. The Empty stored above is just a
    // placeholder until then.
    std::vector<Coverage> found(firsts.size());
    pool::parallel_for(firsts.size(), [&](size_t k) { found[k] = classify(sel.tiles[firsts[k]]); });
    for (size_t k = 0; k < firsts.size(); ++k) classes[sel.tiles[firsts[k]].identity()] = found[k];
    std::vector<size_t> full, partial;
    for (size_t i = 0; i < sel.tiles.size(); ++i) {
      const Coverage c = classes[sel.tiles[i].identity()];
      // Slots under Empty selection tiles enter neither list, so their plane tiles are not touched
      // and stay shared.
      if (c == Coverage::Full) full.push_back(i);
      if (c == Coverage::Partial) partial.push_back(i);
    }
    invert_distinct(plane, full, false, rule);
    pool::parallel_for(partial.size(), [&](size_t k) {
      const size_t t = partial[k];
      const uint16_t* w = sel.tiles[t].data();
      // Stays null until a sample really changes, so a tile that the rule leaves alone is not
      // unshared.
      T* out = nullptr;
      // Held so that the source stays unwritten while other slots of the same tile are edited.
      const Tile<T> source = plane.tiles[t];
      const T* s = source.data();
      for (size_t i = 0; i < TILE_SAMPLES; ++i) {
        if (w[i] == 0) continue;
        const T v = rule(s[i], unorm16(w[i]));
        if (!out) {
          if (v == s[i]) continue;
          out = plane.tiles[t].make_mut();
        }
        out[i] = v;
      }
    });
    return;
  }
  // A selection of another size: only the overlap from the origin.
  const PixelRect r{0, 0, std::min(plane.width, sel.width), std::min(plane.height, sel.height)};
  if (r.empty()) return;
  const std::vector<size_t> slots = plane.tiles_in_rect(r);
  pool::parallel_for(slots.size(), [&](size_t k) {
    const size_t t = slots[k];
    // The slot number is split into tile column and row: with four tiles per row, slot 6 is column
    // 2, row 1. The loops below stop at the tile's edge or the overlap's edge, whichever comes
    // first.
    const uint64_t tx = t % plane.tiles_x, ty = t / plane.tiles_x;
    T* out = plane.tiles[t].make_mut();
    for (uint64_t y = ty * TILE_SIDE; y < std::min(r.y1, ty * TILE_SIDE + TILE_SIDE); ++y)
      for (uint64_t x = tx * TILE_SIDE; x < std::min(r.x1, tx * TILE_SIDE + TILE_SIDE); ++x) {
        T& v = out[(y - ty * TILE_SIDE) * TILE_SIDE + (x - tx * TILE_SIDE)];
        v = rule(v, unorm16(sel.pixel_at(x, y)));
      }
  });
}

}  // namespace

namespace edits {

std::variant<EditTarget, EditRefusal> invert(Session& session, bool alpha_channel, uint64_t index,
                                             ChannelFlags channels) {
  Document& d = session.document;
  const RasterU16* sel = session.selection_mask ? &*session.selection_mask : nullptr;
  auto plane_rule = [](uint16_t v, float w) { return quantize16(mix(unorm16(v), w, 1.0f)); };
  EditTarget target;
  // An alpha channel is inverted only when the index lies inside the list; otherwise the paint
  // target of the active layer is used.
  if (alpha_channel && index < d.channels.size()) {
    invert_plane(d.channels[index].plane, sel, plane_rule);
    target = {EditTargetKind::Channel, index};
  } else {
    Layer* layer = d.active_layer();
    if (!layer) return EditRefusal::NoActiveLayer;
    if (session.paint_target == 1) {
      if (!layer->mask) return EditRefusal::NoTargetPlane;
      // One flag inverts the gradient as a whole, so this route needs an unselected image: a
      // selection weights the change pixel by pixel. The call below renders both masks again and
      // sets the changed flags itself, hence the early return.
      if (!sel && layer->mask_parts.size() == 1) {
        // A mask of one gradient part stays parametric: its part is inverted instead.
        std::vector<MaskPart> parts = layer->mask_parts;
        parts[0].invert = !parts[0].invert;
        set_gradient_mask_parts(session, std::move(parts), true);
        return EditTarget{EditTargetKind::Mask, 0};
      }
      // After a pixel-wise invert the parts would no longer describe the mask, and a later render
      // from them would undo it.
      layer->mask_parts.clear();
      invert_plane(*layer->mask, sel, plane_rule);
      target = {EditTargetKind::Mask, 0};
    } else {
      if (layer->raw) return EditRefusal::RawPixels;
      if (!layer->is_pixels()) return EditRefusal::NoTargetPlane;
      const bool lab = d.mode == Mode::Lab;
      const bool on[3] = {channels.red, channels.green, channels.blue};
      // With all three colour lanes off, the pass over the tiles is skipped, as it could change
      // nothing.
      if (on[0] || on[1] || on[2]) {
        invert_plane(*layer->pixels(), sel, [&](Rgba16 p, float w) {
          // Fully transparent pixels come back as they were, so tiles made up of them stay shared.
          if (p.a == 0) return p;
          for (int c = 0; c < 3; ++c) {
            if (!on[c]) continue;
            // Lab's second and third lanes store neutral as 128/255, so they are mirrored about
            // that value: 256/255 - 128/255 is 128/255 again and greys stay grey. With k = 1 they
            // would pick up a slight tint.
            const float k = lab && c > 0 ? 256.0f / 255.0f : 1.0f;
            p[c] = quantize16(mix(unorm16(p[c]), w, k));
          }
          return p;
        });
      }
      if (channels.black && d.mode == Mode::Cmyk) {
        // The layer was checked to hold pixels, so the pair is present. A K plane created here
        // starts without black ink and inverts to full ink wherever alpha is not 0 and the
        // selection is full.
        auto both = layer->pixels_and_k_plane_mut();
        invert_plane(*both->second, sel, [](Rgba16 p, float w) {
          if (p.a == 0) return p;
          for (int c = 0; c < 3; ++c) p[c] = quantize16(mix(unorm16(p[c]), w, 1.0f));
          return p;
        });
      }
      target = {EditTargetKind::Pixels, 0};
    }
  }
  session.view_changed = true;
  session.panels_changed = true;
  return target;
}

}  // namespace edits

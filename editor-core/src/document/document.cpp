/*
 * Keeps a document's layer stack consistent while it is edited, and derives keys, sizes and
 * reduced copies from it. The layers form one flat list from bottom to top, where a group's
 * members lie directly beneath the group's own entry and name it by parent id. Callers pass ids;
 * index_ranges_of and group_start turn them into runs [start, end) whose last layer is the listed
 * one. Duplicating, removing and moving work on these runs from the highest down, so the indices
 * of lower runs stay valid. New layers take their ids from next_id, and the edits set the active
 * index anew afterwards.
 */
#include "document/document.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "raster/raster_hash.h"
#include "raster/raster_ops.h"
#include "raster/resample.h"

// ---------------------------------------------------------------------------------------------------------------
// Text forms.

namespace {
struct BlendName {
  const char* text;
  const char* key;
};
// The row order must follow the values of BlendMode, since the lookups below index the table by
// the enum value. Too many rows do not compile, but a missing one compiles and leaves null
// pointers at the end.
constexpr BlendName BLEND_NAMES[BLEND_MODE_COUNT] = {
    {"Normal", "blend.normal"},         {"Darken", "blend.darken"},
    {"Multiply", "blend.multiply"},     {"ColorBurn", "blend.color_burn"},
    {"LinearBurn", "blend.linear_burn"}, {"DarkerColor", "blend.darker_color"},
    {"Lighten", "blend.lighten"},       {"Screen", "blend.screen"},
    {"ColorDodge", "blend.color_dodge"}, {"LinearDodge", "blend.linear_dodge"},
    {"LighterColor", "blend.lighter_color"}, {"Overlay", "blend.overlay"},
    {"SoftLight", "blend.soft_light"},  {"HardLight", "blend.hard_light"},
    {"VividLight", "blend.vivid_light"}, {"LinearLight", "blend.linear_light"},
    {"PinLight", "blend.pin_light"},    {"HardMix", "blend.hard_mix"},
    {"Difference", "blend.difference"}, {"Exclusion", "blend.exclusion"},
    {"Subtract", "blend.subtract"},     {"Divide", "blend.divide"},
    {"Hue", "blend.hue"},               {"Saturation", "blend.saturation"},
    {"Color", "blend.color"},           {"Luminosity", "blend.luminosity"},
};
}  // namespace

const char* blend_mode_text(BlendMode mode) {
  // A value outside the enum, for example one cast from a number, falls back to row 0, "Normal",
  // instead of reading past the table.
  size_t i = static_cast<size_t>(mode);
  return i < BLEND_MODE_COUNT ? BLEND_NAMES[i].text : BLEND_NAMES[0].text;
}
const char* blend_mode_key(BlendMode mode) {
  size_t i = static_cast<size_t>(mode);
  return i < BLEND_MODE_COUNT ? BLEND_NAMES[i].key : BLEND_NAMES[0].key;
}

std::string group_text(const Group& g) {
  return std::string("Group { pass_through: ") + (g.pass_through ? "true" : "false") +
         ", collapsed: " + (g.collapsed ? "true" : "false") + " }";
}

// A parent with id 7 gives "Some(7)", a layer at the root gives "None".
std::string parent_text(const std::optional<uint64_t>& parent) {
  return parent ? "Some(" + std::to_string(*parent) + ")" : std::string("None");
}

// ---------------------------------------------------------------------------------------------------------------
// Records.

uint64_t Layer::content_key(const Layer& layer) {
  // The key covers only the pixels, the K plane and the mask; changing a name or a parent leaves
  // it as it was.
  std::vector<uint8_t> bytes;
  bytes.reserve(48);
  // Least significant byte first by shifting, so the hashed bytes do not depend on the machine's
  // byte order.
  auto word = [&](uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // The leading 0 or 1 separates an absent part from a present one whose fingerprint is 0, and
  // keeps a value from passing for its neighbour's. With all three parts present this makes 3 x 16
  // = 48 bytes, the size reserved above; a layer with only a mask gives 8 + 8 + 16 = 32.
  auto optional_value = [&](std::optional<uint64_t> v) {
    if (!v) {
      word(0);
    } else {
      word(1);
      word(*v);
    }
  };
  const RasterRgba16* px = layer.pixels();
  optional_value(px ? std::optional<uint64_t>(px->fingerprint()) : std::nullopt);
  optional_value(layer.k_plane ? std::optional<uint64_t>(layer.k_plane->fingerprint()) : std::nullopt);
  optional_value(layer.mask ? std::optional<uint64_t>(layer.mask->fingerprint()) : std::nullopt);
  return raster_detail::siphash13(bytes.data(), bytes.size());
}

// Gives both pictures for editing together and creates the K plane on first use, from the tiles of
// the pixels. The pointers lead into this layer, so they end with it or when either picture is
// replaced. None for a layer without pixels, which then gets no K plane either.
std::optional<std::pair<RasterRgba16*, RasterRgba16*>> Layer::pixels_and_k_plane_mut() {
  RasterRgba16* px = pixels();
  if (!px) return std::nullopt;
  if (!k_plane) k_plane = map_distinct_tile_pairs<Rgba16>(*px, static_cast<const RasterRgba16*>(nullptr), blank_k_tile);
  return std::make_pair(px, &*k_plane);
}

// Copy on write: the returned list belongs to this document alone. Ask again after the document
// has been cloned instead of keeping the reference, or a write through it reaches the clone's list
// too.
std::vector<ImageResource>& ImageResource::make_mut(Document& document) {
  if (!document.resources) {
    document.resources = std::make_shared<std::vector<ImageResource>>();
  } else if (document.resources.use_count() > 1) {
    // Shared with clones (undo steps, the reduced copy): they keep the old list.
    document.resources = std::make_shared<std::vector<ImageResource>>(*document.resources);
  }
  return *document.resources;
}

std::array<uint8_t, 16> resolution_info(float ppi) {
  // NaN needs its own case because std::clamp would hand it through. The upper limit keeps the
  // fixed-point value within 32 bits: 30000 x 65536 = 1966080000.
  float clamped = std::isnan(ppi) ? 1.0f : std::clamp(ppi, 1.0f, 30000.0f);
  // 16.16 fixed point: 72 ppi becomes 72 x 65536 = 4718592, stored with the highest byte first as
  // 00 48 00 00. resolution() reads the same form back.
  double fixed = std::round(static_cast<double>(clamped) * 65536.0);  // halves away from zero
  uint32_t v = sat_u32(fixed);
  std::array<uint8_t, 16> out{};
  auto put32 = [&](size_t at, uint32_t x) {
    out[at] = static_cast<uint8_t>(x >> 24);
    out[at + 1] = static_cast<uint8_t>(x >> 16);
    out[at + 2] = static_cast<uint8_t>(x >> 8);
    out[at + 3] = static_cast<uint8_t>(x);
  };
  auto put16 = [&](size_t at, uint16_t x) {
    out[at] = static_cast<uint8_t>(x >> 8);
    out[at + 1] = static_cast<uint8_t>(x);
  };
  put32(0, v);
  put16(4, 1);
  put16(6, 1);
  put32(8, v);
  put16(12, 1);
  put16(14, 1);
  return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Constructors and queries.

Document Document::new_with_layer(RasterRgba16 raster, std::string name) {
  Document d;
  // The size is read before the raster is moved into the layer below.
  d.width = raster.width;
  d.height = raster.height;
  Layer layer;
  layer.name = std::move(name);
  layer.kind = std::move(raster);
  layer.id = 1;
  d.layers.push_back(std::move(layer));
  // Must stay above every id in use, as next_id is handed out without a check for clashes; the
  // only layer here has id 1.
  d.next_id = 2;
  d.active = 0;
  return d;
}

Document Document::from_float_raster(RasterRgbaF32 raster, std::string name) {
  return new_with_layer(into_rgba16(std::move(raster)), std::move(name));
}

// A linear search. The index, like the pointers of layer_by_id, holds only until layers are
// inserted or erased.
std::optional<size_t> Document::index_of(uint64_t id) const {
  for (size_t i = 0; i < layers.size(); ++i)
    if (layers[i].id == id) return i;
  return std::nullopt;
}
const Layer* Document::layer_by_id(uint64_t id) const {
  auto i = index_of(id);
  return i ? &layers[*i] : nullptr;
}
Layer* Document::layer_by_id(uint64_t id) {
  auto i = index_of(id);
  return i ? &layers[*i] : nullptr;
}

// Finds the lowest index of the subtree whose top entry is i, looking only at the first `count`
// layers; a layer that is not a group is its own start. Example from the bottom: A (no parent), B
// (parent 5), C (parent 7), group 7 (parent 5), group 5. From index 4 the walk passes group 7, C
// and B, stops at A and returns 1.
size_t Document::group_start(std::span<const Layer> layers, size_t count, size_t i) {
  count = std::min(count, layers.size());
  if (i >= count || !layers[i].is_group()) return i;
  // The chain of groups the walk is inside, innermost last. A layer whose parent is further out
  // closes the inner ones: in the example, B pops 7 and matches 5. When nothing matches, the chain
  // runs empty and the subtree has ended.
  std::vector<uint64_t> open{layers[i].id};
  size_t b = i, steps = 0;
  while (b > 0) {
    const Layer& below = layers[b - 1];
    if (!below.parent) break;
    while (!open.empty() && open.back() != *below.parent) open.pop_back();
    if (open.empty()) break;
    if (below.is_group()) open.push_back(below.id);
    b -= 1;
    steps += 1;
    if (steps >= i) {
      b = 0;
      break;
    }
  }
  return b;
}

// Compares the key stored at the last development with the key the present settings, mode, space
// and pixel size give.
bool Document::raw_layer_is_current(size_t i) const {
  if (i >= layers.size()) return false;
  const Layer& l = layers[i];
  if (!l.raw) return false;
  const RasterRgba16* px = l.pixels();
  // Without pixels there is no older development on show, so the layer does not count as out of
  // date.
  if (!px) return true;
  return l.raw->developed_key == develop_key(*l.raw, mode, space, px->width, px->height);
}

// The first entry with id 1005 decides; 72 stands in when there is none, when it is shorter than 4
// bytes, or when its value is below 1 ppi.
double Document::resolution() const {
  for (const ImageResource& r : *resources) {
    if (r.id != 1005) continue;
    if (r.data.size() < 4) return 72.0;
    const uint32_t v = (uint32_t(r.data[0]) << 24) | (uint32_t(r.data[1]) << 16) | (uint32_t(r.data[2]) << 8) |
                       uint32_t(r.data[3]);
    const double ppi = static_cast<double>(v) / 65536.0;
    return ppi >= 1.0 ? ppi : 72.0;
  }
  return 72.0;
}

// Overwrites the existing entry in place or appends one, so repeated calls do not pile up entries.
// Going through make_mut leaves the documents sharing the list unchanged.
void Document::set_resolution(float ppi) {
  std::array<uint8_t, 16> bytes = resolution_info(ppi);
  std::vector<ImageResource>& list = ImageResource::make_mut(*this);
  for (ImageResource& r : list) {
    if (r.id == 1005) {
      r.data.assign(bytes.begin(), bytes.end());
      return;
    }
  }
  list.push_back(ImageResource{1005, std::vector<uint8_t>(bytes.begin(), bytes.end())});
}

// ---------------------------------------------------------------------------------------------------------------
// Layer tree operations.

std::vector<IndexRange> Document::index_ranges_of(std::span<const Layer> layers, std::span<const uint64_t> ids) {
  auto find = [&](uint64_t id) -> std::optional<size_t> {
    for (size_t i = 0; i < layers.size(); ++i)
      if (layers[i].id == id) return i;
    return std::nullopt;
  };
  // Ids that name no layer are skipped silently, so callers must expect fewer ranges than ids, or
  // none.
  std::vector<size_t> found;
  for (uint64_t id : ids)
    if (auto i = find(id)) found.push_back(*i);

  // A layer inside the subtree of another listed group travels with that group.
  auto inside_group = [&](size_t i, size_t g) {
    uint64_t gid = layers[g].id;
    size_t cur = i;
    // The step limit ends the climb even if the parent links form a circle.
    for (size_t step = 0; step < layers.size(); ++step) {
      const auto& p = layers[cur].parent;
      if (!p) return false;
      if (*p == gid) return true;
      auto pi = find(*p);
      if (!pi) return false;
      cur = *pi;
    }
    return false;
  };
  std::vector<size_t> kept;
  for (size_t i : found) {
    bool drop = false;
    for (size_t g : found) {
      if (g != i && layers[g].is_group() && inside_group(i, g)) {
        drop = true;
        break;
      }
    }
    if (!drop) kept.push_back(i);
  }
  // Sorting puts the runs in bottom-to-top order, which the callers rely on when they go through
  // them backwards; a layer listed twice yields one run. Ids {5, 7, 5} with layer 7 inside group 5
  // give a single range, that of group 5.
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  std::vector<IndexRange> out;
  out.reserve(kept.size());
  for (size_t i : kept) out.push_back({group_start(layers, layers.size(), i), i + 1});
  return out;
}

// The new layer goes directly above the active one with the same parent, so it stays in the active
// layer's group; above an active group it becomes that group's sibling. Without an active layer it
// goes to the top of the list with no parent.
size_t Document::add_layer(std::string name, LayerKind kind) {
  std::optional<uint64_t> parent = has_active() ? layers[active].parent : std::nullopt;
  Layer l;
  l.name = std::move(name);
  l.kind = std::move(kind);
  l.parent = parent;
  l.id = next_id++;
  size_t at = std::min<size_t>(static_cast<size_t>(active) + 1, layers.size());
  if (!has_active()) at = layers.size();
  layers.insert(layers.begin() + static_cast<ptrdiff_t>(at), std::move(l));
  active = at;
  return at;
}

void Document::add_adjustment_layer(std::string name) {
  size_t at = add_layer(std::move(name), LayerKind{Adjustments{}});
  // The index from add_layer is needed because the new layer need not be the last. The mask has
  // the document's size and the highest 16-bit value throughout.
  layers[at].mask = RasterU16::new_constant_plane(width, height, 65535);
}

// Copies each run directly above its original and returns the ids of the copies' top layers,
// highest run first. The last copied top of the list order, that of the highest run, becomes
// active.
std::vector<uint64_t> Document::duplicate_layers(std::span<const uint64_t> ids, const std::string& suffix) {
  std::vector<IndexRange> ranges = index_ranges_of(layers, ids);
  std::vector<uint64_t> result;
  std::optional<uint64_t> remembered;
  for (size_t r = ranges.size(); r-- > 0;) {
    auto [s, e] = ranges[r];
    std::unordered_map<uint64_t, uint64_t> map;
    // All new ids are settled before copying, because members come before their group in the list.
    // With next_id 9, a run of layer 7 in group 5 maps 7 to 9 and 5 to 10, and copy 9 gets parent
    // 10.
    for (size_t i = s; i < e; ++i) map[layers[i].id] = next_id++;
    std::vector<Layer> copies;
    copies.reserve(e - s);
    for (size_t i = s; i < e; ++i) {
      Layer c = layers[i].clone();
      c.id = map.at(layers[i].id);
      if (i == e - 1) {
        c.name = layers[i].name + " " + suffix;
      } else {
        auto it = layers[i].parent ? map.find(*layers[i].parent) : map.end();
        c.parent = it != map.end() ? std::optional<uint64_t>(it->second) : std::nullopt;
      }
      copies.push_back(std::move(c));
    }
    uint64_t top = copies.back().id;
    layers.insert(layers.begin() + static_cast<ptrdiff_t>(e), std::make_move_iterator(copies.begin()),
                  std::make_move_iterator(copies.end()));
    result.push_back(top);
    if (!remembered) remembered = top;
  }
  if (remembered) {
    // Looked up by id only now, since copies inserted for lower runs have shifted it upward.
    if (auto i = index_of(*remembered)) active = *i;
  }
  return result;
}

// Places copies of the given layers above the active one, converted to this document's mode, space
// and size. The last given layer is taken as the top of the run and joins the active layer's
// parent; the others keep their parent only if it was given too, otherwise they get none.
void Document::insert_layers(std::vector<Layer> given, Mode source_mode, Space source_space) {
  size_t n = given.size();
  if (n == 0) return;
  std::optional<uint64_t> parent0 = has_active() ? layers[active].parent : std::nullopt;
  std::unordered_map<uint64_t, uint64_t> map;
  // The given ids come from elsewhere and may clash with ids here, so each is replaced. They must
  // differ among themselves, as the map holds one new id per old one.
  for (const Layer& l : given) map[l.id] = next_id++;
  std::vector<Layer> converted;
  converted.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    Layer c = given[k].clone();
    c.id = map.at(given[k].id);
    if (k == n - 1) {
      c.parent = parent0;
    } else {
      auto it = given[k].parent ? map.find(*given[k].parent) : map.end();
      c.parent = it != map.end() ? std::optional<uint64_t>(it->second) : std::nullopt;
    }
    c.convert_mode(source_mode, source_space, mode, space);
    if (RasterRgba16* px = c.pixels()) {
      // Has to come before the fit, after which the sizes are equal. Pixels of another size are no
      // longer the picture developed from the raw source once they are fitted, so the link is
      // dropped.
      if (px->width != width || px->height != height) c.raw.reset();
      *px = raster_ops::fit_centered(*px, width, height);
      if (c.k_plane) c.k_plane = raster_ops::fit_centered(*c.k_plane, width, height);
    }
    if (c.mask) c.mask = raster_ops::plane_fit_centered(*c.mask, width, height, 65535);
    converted.push_back(std::move(c));
  }
  size_t f = layers.empty() ? 0 : std::min<size_t>(static_cast<size_t>(active) + 1, layers.size());
  layers.insert(layers.begin() + static_cast<ptrdiff_t>(f), std::make_move_iterator(converted.begin()),
                std::make_move_iterator(converted.end()));
  active = f + n - 1;
}

// Returns false and changes nothing when no id is known or when no layer would remain.
bool Document::remove_layers(std::span<const uint64_t> ids) {
  std::vector<IndexRange> ranges = index_ranges_of(layers, ids);
  if (ranges.empty()) return false;
  size_t total = 0;
  for (const IndexRange& r : ranges) total += r.end - r.start;
  if (total >= layers.size()) return false;  // a document always keeps a layer
  for (size_t r = ranges.size(); r-- > 0;)
    layers.erase(layers.begin() + static_cast<ptrdiff_t>(ranges[r].start),
                 layers.begin() + static_cast<ptrdiff_t>(ranges[r].end));
  // Nothing beneath the lowest run was erased, so this index is still right. Removing [2, 4) makes
  // layer 1 active; removing from 0 makes the new bottom layer active.
  size_t s0 = ranges.front().start;
  size_t below = s0 > 0 ? s0 - 1 : 0;
  active = std::min(layers.size() - 1, below);
  return true;
}

// Works out one step up or down for the active layer as a placement beside a target, without
// changing anything; none means there is no step to take.
std::optional<MoveStep> Document::move_target(bool up) const {
  if (!has_active()) return std::nullopt;
  size_t ai = static_cast<size_t>(active);
  const Layer& a = layers[ai];
  const std::optional<uint64_t>& p = a.parent;
  if (up) {
    if (ai + 1 >= layers.size()) return std::nullopt;
    // The entry directly above is the layer's own group, so it is the topmost member and the step
    // leads out of the group, above it.
    if (p && layers[ai + 1].id == *p) return MoveStep{a.id, Placement::Above, *p};
    // The first layer above with the same parent: the tops of sibling subtrees are the only such layers.
    for (size_t j = ai + 1; j < layers.size(); ++j)
      if (layers[j].parent == p) return MoveStep{a.id, Placement::Above, layers[j].id};
    return MoveStep{a.id, Placement::Above, layers[ai + 1].id};
  }
  // For a group the step starts beneath its whole subtree, not beneath its own entry.
  size_t s = group_start(layers, layers.size(), ai);
  if (s == 0) {
    if (p) return MoveStep{a.id, Placement::Below, *p};
    return std::nullopt;
  }
  const Layer& b = layers[s - 1];
  if (!b.parent) {
    // A root layer lies beneath a layer that has a parent, so this is the lowest member and it
    // leaves its group downward. With A, B (parent 9), C (parent 9), group 9 and B active, the
    // list order stays A, B, C, 9, but B loses its parent.
    if (p) return MoveStep{a.id, Placement::Below, *p};
    return MoveStep{a.id, Placement::Below, b.id};
  }
  if (!p) return std::nullopt;
  if (*b.parent == *p) return MoveStep{a.id, Placement::Below, b.id};
  return MoveStep{a.id, Placement::Below, *p};
}

bool Document::can_place_layers(std::span<const Layer> layers, std::span<const uint64_t> ids, Placement placement,
                                uint64_t target_id) {
  std::optional<size_t> t;
  for (size_t i = 0; i < layers.size(); ++i)
    if (layers[i].id == target_id) {
      t = i;
      break;
    }
  if (!t) return false;
  if (placement == Placement::Into && !layers[*t].is_group()) return false;
  // A target within a moved run would put a group inside or beside its own contents.
  for (const IndexRange& r : index_ranges_of(layers, ids))
    if (*t >= r.start && *t < r.end) return false;
  return true;
}

bool Document::can_move_layer(bool up) const {
  std::optional<MoveStep> step = move_target(up);
  if (!step) return false;
  uint64_t id = step->id;
  return can_place_layers(layers, std::span<const uint64_t>(&id, 1), step->placement, step->target);
}

bool Document::can_clip_active_layer() const {
  const Layer* a = active_layer();
  if (!a) return false;
  // A clipped layer answers true wherever it lies; an unclipped one must not be a group and needs
  // a layer beneath it.
  if (a->clipped) return true;
  if (group_start(layers, layers.size(), static_cast<size_t>(active)) == 0) return false;
  return !a->is_group();
}

// Lifts the runs out and puts them back together as one block at the target. All checks come
// before the first change, so false leaves the document as it was.
bool Document::move_layers(std::span<const uint64_t> ids, Placement placement, uint64_t target_id) {
  std::optional<size_t> t0 = index_of(target_id);
  if (!t0) return false;
  if (placement == Placement::Into && !layers[*t0].is_group()) return false;
  std::vector<IndexRange> ranges = index_ranges_of(layers, ids);
  if (ranges.empty()) return false;
  for (const IndexRange& r : ranges)
    if (*t0 >= r.start && *t0 < r.end) return false;

  const bool had_active = has_active();
  // Remembered by id because both the removal and the insertion shift indices.
  const uint64_t active_id = had_active ? layers[active].id : 0;
  std::vector<uint64_t> tops;
  for (const IndexRange& r : ranges) tops.push_back(layers[r.end - 1].id);

  std::vector<Layer> moved;
  for (size_t r = ranges.size(); r-- > 0;) {
    std::vector<Layer> run(std::make_move_iterator(layers.begin() + static_cast<ptrdiff_t>(ranges[r].start)),
                           std::make_move_iterator(layers.begin() + static_cast<ptrdiff_t>(ranges[r].end)));
    layers.erase(layers.begin() + static_cast<ptrdiff_t>(ranges[r].start),
                 layers.begin() + static_cast<ptrdiff_t>(ranges[r].end));
    // The runs are taken from the highest down, so each goes in front to restore the bottom-to-top
    // order. Moving A and C above D in A, B, C, D gives B, D, A, C.
    moved.insert(moved.begin(), std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
  }

  // The removal may have shifted the target, so it is looked up again; it is certain to be there
  // because no run contains it.
  size_t t = *index_of(target_id);
  size_t at = 0;
  std::optional<uint64_t> new_parent;
  switch (placement) {
    case Placement::Above:
      at = t + 1;
      new_parent = layers[t].parent;
      break;
    case Placement::Below:
      // Beneath a group means beneath all its members, hence the start of its subtree.
      at = group_start(layers, layers.size(), t);
      new_parent = layers[t].parent;
      break;
    case Placement::Into:
      // Directly beneath the group's entry, which makes the block its topmost members.
      at = t;
      new_parent = layers[t].id;
      break;
  }
  // Only the top of each run changes parent; the layers inside keep pointing to their groups,
  // which moved along.
  for (Layer& l : moved)
    if (std::find(tops.begin(), tops.end(), l.id) != tops.end()) l.parent = new_parent;
  layers.insert(layers.begin() + static_cast<ptrdiff_t>(at), std::make_move_iterator(moved.begin()),
                std::make_move_iterator(moved.end()));

  if (had_active) {
    if (auto i = index_of(active_id)) active = *i;
  } else {
    auto i = index_of(tops.back());
    active = i ? *i : 0;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Memory accounting.

void Document::visit_tiles(const TileVisitor& visitor) const {
  // Reports a tile once for each place that refers to it; the identity is passed along so that the
  // visitor can recognise repeats.
  for (const Layer& l : layers) {
    if (const RasterRgba16* px = l.pixels())
      for (const auto& t : px->tiles) visitor(t.identity(), RGBA16_TILE_BYTES);
    if (l.k_plane)
      for (const auto& t : l.k_plane->tiles) visitor(t.identity(), RGBA16_TILE_BYTES);
    if (l.mask)
      for (const auto& t : l.mask->tiles) visitor(t.identity(), PLANE_TILE_BYTES);
  }
  for (const Channel& c : channels)
    for (const auto& t : c.plane.tiles) visitor(t.identity(), PLANE_TILE_BYTES);
}

// ---------------------------------------------------------------------------------------------------------------
// Reduced copy.

ReducedSize reduced_size(uint64_t w, uint64_t h, uint64_t max_side) {
  // Scales the longer side to max_side and the other in proportion: 6000 x 4000 with 1500 gives
  // 0.25 and 1500 x 1000. A side that rounds to 0 becomes 1, as with 10000 x 3 and 1000, where 0.3
  // rounds to 0. A picture that already fits is never enlarged.
  uint64_t longer = std::max(w, h);
  if (max_side >= longer) return {w, h, 1.0f};
  float s = static_cast<float>(max_side) / static_cast<float>(longer);
  auto side = [&](uint64_t v) {
    uint64_t r = sat_u64(static_cast<double>(std::round(static_cast<float>(v) * s)));
    return r == 0 ? uint64_t{1} : r;
  };
  return {side(w), side(h), s};
}

Layer reduce_layer(uint64_t w, uint64_t h, const Document& document, const Layer& layer) {
  Layer out = layer.clone();
  if (RasterRgba16* px = out.pixels()) {
    *px = resampled_rgba16(*px, w, h);
    if (out.k_plane) out.k_plane = resampled_rgba16(*out.k_plane, w, h);
  }
  if (out.mask) out.mask = resample_plane_box(*out.mask, w, h);
  if (out.raw) {
    // The key depends on the picture size, so a current development needs the key of the reduced
    // size to stay current in the copy. One never keyed is treated alike; an outdated key is kept,
    // so the copy still shows as outdated.
    uint64_t k = out.raw->developed_key;
    if (k == DEVELOPED_KEY_UNSET ||
        k == develop_key(*out.raw, document.mode, document.space, document.width, document.height))
      out.raw->developed_key = develop_key(*out.raw, document.mode, document.space, w, h);
  }
  return out;
}

std::pair<Document, float> Document::reduced_copy(uint64_t max_side) const {
  ReducedSize rs = reduced_size(width, height, max_side);
  // The scale is checked as well because the float division can round to 1 for a very large side
  // just above max_side.
  if (max_side >= std::max(width, height) || !(rs.scale < 1.0f)) return {clone(), 1.0f};
  Document out;
  out.shown_selection = shown_selection;
  out.extra = extra;
  // The list gets its full length first, so each parallel task writes to its own element and
  // nothing is reallocated meanwhile.
  out.layers.resize(layers.size());
  pool::parallel_for(layers.size(), [&](size_t i) { out.layers[i] = reduce_layer(rs.width, rs.height, *this, layers[i]); });
  for (const Channel& c : channels)
    out.channels.push_back(Channel{c.name, resample_plane_box(c.plane, rs.width, rs.height)});
  out.width = rs.width;
  out.height = rs.height;
  // Layer order and ids match the original, so the active index and ids mean the same layers in
  // both.
  out.active = active;
  out.next_id = next_id;
  out.space = space;
  out.mode = mode;
  // Shared, not copied; make_mut separates the lists when either document changes its own.
  out.resources = resources;
  out.cache = cache;
  return {std::move(out), rs.scale};
}

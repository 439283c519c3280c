// The layer list as the layers panel reads it: rows, depths, subtitles, selection and drop places.
#include "parts/layers_model.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "host/open_document.h"
#include "kit/bar_field.h"
#include "kit/i18n.h"

namespace layers {

// Gives each layer the index of its parent. A parent id that is not in the list, or is the layer's
// own, leaves the entry empty, as for a top-level layer.
std::vector<std::optional<size_t>> parent_indices(std::span<const Layer> layers) {
  std::vector<std::optional<size_t>> out(layers.size());
  // Most documents have no groups: the panel asks every frame, and a map of thousands of ids is not free.
  if (std::none_of(layers.begin(), layers.end(), [](const Layer& l) { return l.parent.has_value(); })) return out;
  std::unordered_map<uint64_t, size_t> by_id;
  by_id.reserve(layers.size());
  // emplace keeps the first entry, so with a repeated id the lowest index wins.
  for (size_t i = 0; i < layers.size(); ++i) by_id.emplace(layers[i].id, i);
  for (size_t i = 0; i < layers.size(); ++i)
    if (layers[i].parent)
      if (auto it = by_id.find(*layers[i].parent); it != by_id.end() && it->second != i) out[i] = it->second;
  return out;
}

namespace {

// Calls `f` with each ancestor's index, nearest first, until it returns true or the walk ends; a loop of parent
// ids ends after as many steps as there are layers.
template <class F>
bool any_ancestor(std::span<const std::optional<size_t>> parents, size_t i, F f) {
  std::optional<size_t> p = i < parents.size() ? parents[i] : std::nullopt;
  // Entries are used as indices unchecked, so parents must come from a list of the same length.
  for (size_t step = 0; p && step < parents.size(); ++step) {
    if (f(*p)) return true;
    p = parents[*p];
  }
  return false;
}

}  // namespace

std::vector<size_t> visible_layer_rows(std::span<const Layer> layers) {
  return visible_layer_rows(layers, parent_indices(layers));
}

std::vector<size_t> visible_layer_rows(std::span<const Layer> layers, std::span<const std::optional<size_t>> parents) {
  std::vector<size_t> out;
  out.reserve(layers.size());
  // Index 0 is the bottom of the stack, so walking down from the end puts the top layer in the
  // first row.
  for (size_t i = layers.size(); i-- > 0;) {
    // A collapsed group at any level above hides the layer, while the group's own row stays.
    const bool hidden = any_ancestor(parents, i, [&](size_t a) {
      const Group* g = layers[a].group();
      return g && g->collapsed;
    });
    if (!hidden) out.push_back(i);
  }
  return out;
}

size_t layer_depth(std::span<const Layer> layers, std::span<const std::optional<size_t>> parents, size_t i) {
  (void)layers;
  size_t d = 0;
  // Returning false keeps the walk going to the top level, so every ancestor is counted.
  any_ancestor(parents, i, [&](size_t) {
    ++d;
    return false;
  });
  return d;
}

bool layer_dimmed(std::span<const Layer> layers, std::span<const std::optional<size_t>> parents, size_t i) {
  if (i >= layers.size()) return false;
  if (!layers[i].visible) return true;
  return any_ancestor(parents, i, [&](size_t a) { return !layers[a].visible; });
}

bool clip_shown(std::span<const Layer> layers, size_t i) {
  // A clipped layer whose start index is 0 has nothing beneath it to clip to, so no clipping is
  // shown.
  return i < layers.size() && layers[i].clipped && Document::group_start(layers, layers.size(), i) > 0;
}

bool open_group(std::span<const Layer> layers, size_t i) {
  if (i == 0 || i >= layers.size()) return false;
  const Group* g = layers[i].group();
  // Members lie below their group in the list, so a start equal to i means the group is empty, and
  // it does not count as open.
  return g && !g->collapsed && Document::group_start(layers, layers.size(), i) < i;
}

std::string layer_subtitle(const Layer& layer, uint8_t lang) {
  if (layer.is_adjust()) return std::string(i18n::tr(lang, "layer.kind.adjust"));
  std::vector<std::string> parts;
  if (layer.raw) parts.emplace_back(i18n::tr(lang, "layer.kind.raw"));
  const Group* g = layer.group();
  // A group names its blend mode whenever it is not pass-through, even Normal; other layers name
  // only a mode that differs from Normal. The word for a group appears only when nothing else was
  // said.
  if ((g && !g->pass_through) || (!g && layer.blend != BlendMode::Normal))
    parts.emplace_back(i18n::tr(lang, blend_mode_key(layer.blend)));
  if (layer.opacity < 1.0f) parts.push_back(widgets::percent_text(layer.opacity));
  if (g && parts.empty()) parts.emplace_back(i18n::tr(lang, "layer.kind.group"));
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

void set_active(OpenDocument& tab, size_t index) {
  Session& s = tab.session;
  s.document.active = index;
  // The reduced document has its own layer list, which may be shorter, so its active index changes
  // only when that layer exists there.
  if (index < s.reduced.document.layers.size()) s.reduced.document.active = index;
}

namespace {

void mark_changed(OpenDocument& tab) {
  tab.session.view_changed = true;
  tab.view_dirty[0] = tab.view_dirty[1] = true;
}

}  // namespace

// Shift selects the rows between the active layer and the clicked one, the command key adds or
// removes one row, and a plain click selects just that row. Apart from a removal, the clicked
// layer then becomes the active one.
void select_layer_row(OpenDocument& tab, uint64_t layer_id, size_t index, bool target, ClickKeys keys,
                      bool& scan_panel_open) {
  Session& s = tab.session;
  Document& d = s.document;
  if (index >= d.layers.size()) return;
  std::vector<uint64_t> selection;
  if (keys.shift) {
    std::vector<uint64_t> ids;
    for (size_t i : visible_layer_rows(d.layers)) ids.push_back(d.layers[i].id);
    // An id without a visible row counts as row 0, so a range from an active layer inside a
    // collapsed group starts at the top row.
    const auto pos = [&](std::optional<uint64_t> id) -> size_t {
      auto it = id ? std::find(ids.begin(), ids.end(), *id) : ids.end();
      return it == ids.end() ? 0 : static_cast<size_t>(it - ids.begin());
    };
    const size_t a = pos(d.active_layer() ? std::optional(d.active_layer()->id) : std::nullopt);
    const size_t b = pos(layer_id);
    // The order does not matter: rows 4 and 1 select 1 to 4, both included.
    if (!ids.empty()) selection.assign(ids.begin() + std::min(a, b), ids.begin() + std::max(a, b) + 1);
  } else if (keys.command) {
    selection = s.targeted_layer_ids();
    auto it = std::find(selection.begin(), selection.end(), layer_id);
    // The last selected layer cannot be removed, so the selection never becomes empty this way;
    // the click then goes on as an ordinary one.
    if (it != selection.end() && selection.size() > 1) {
      selection.erase(it);
      // If the removed layer was active, the last one left in the selection takes over. This path
      // returns early and leaves the scan panel and the paint target choice alone.
      if (d.active_layer() && d.active_layer()->id == layer_id)
        if (auto last = d.index_of(selection.back())) set_active(tab, *last);
      s.selected_layers = std::move(selection);
      s.apply_paint_target_rule();
      return;
    }
    if (it == selection.end()) selection.push_back(layer_id);
  } else {
    selection = {layer_id};
  }
  s.selected_layers = std::move(selection);
  scan_panel_open = false;
  // Must run before set_active, which overwrites the old index compared here. A mask view needs
  // redrawing when another layer becomes active.
  if (index != d.active && tab.channel_view.kind == ChannelView::Kind::Mask) mark_changed(tab);
  set_active(tab, index);
  s.paint_target = target ? 1 : 0;
  s.apply_paint_target_rule();
}

void select_if_needed(OpenDocument& tab, uint64_t layer_id) {
  Session& s = tab.session;
  // A layer that is already selected keeps the whole selection, so an action on one of several
  // rows can apply to them all. An unknown id changes nothing.
  if (!s.layer_is_targeted(layer_id)) {
    const auto i = s.document.index_of(layer_id);
    if (!i) return;
    s.selected_layers = {layer_id};
    set_active(tab, *i);
  }
  s.apply_paint_target_rule();
}

std::optional<DropPlace> drop_place(std::span<const LayerDropTarget> rows, float y, float free_top, bool in_list,
                                    std::span<const Layer> layers, std::span<const uint64_t> dragged) {
  if (!in_list || rows.empty() || layers.empty() || dragged.empty() || std::isnan(y)) return std::nullopt;
  std::optional<DropPlace> place;
  for (size_t r = 0; r < rows.size() && !place; ++r) {
    const LayerDropTarget& row = rows[r];
    // Both edges belong to the row, so a point on a shared edge goes to the earlier row.
    if (y < row.y0 || y > row.y1) continue;
    const float h = row.y1 - row.y0;
    // On a group row 52 high, the first 13 mean above, the last 13 below and the middle into. An
    // open group takes the last quarter as into as well, since its members come next. A row
    // without height gives 0, hence above.
    const float f = h > 0 ? (y - row.y0) / h : 0.0f;
    Placement p;
    if (row.is_group)
      p = f < 0.25f ? Placement::Above : (f > 0.75f && !row.open_group) ? Placement::Below : Placement::Into;
    else
      p = f < 0.5f ? Placement::Above : Placement::Below;
    place = DropPlace{p, row.layer_id, r};
  }
  if (!place && y >= free_top) {
    // The bottom of the stack, outside every group: below the top-level layer holding the lowest layer.
    const auto parents = parent_indices(layers);
    // Starts at the lowest layer and climbs to its outermost group; the step limit ends a loop of
    // parents.
    size_t top = 0;
    for (size_t step = 0; parents[top] && step < layers.size(); ++step) top = *parents[top];
    place = DropPlace{Placement::Below, layers[top].id, rows.size() - 1};
  }
  // Both ways of finding a place pass this check, so a place that cannot take the dragged layers
  // is never returned.
  if (!place || !Document::can_place_layers(layers, dragged, place->placement, place->target)) return std::nullopt;
  return place;
}

size_t dragged_layer_count(std::span<const Layer> layers, std::span<const uint64_t> dragged) {
  size_t n = 0;
  // The end is exclusive: a range from 2 to 5 counts 3 layers.
  for (const IndexRange& r : Document::index_ranges_of(layers, dragged)) n += r.end - r.start;
  return n;
}

size_t area_rows(const Document& document, bool channels_tab) {
  if (!channels_tab) return document.layers.size();
  const Layer* a = document.active_layer();
  // With a mask on the active layer and two channels this gives 4 + 1 + 2 = 7.
  return 4 + (a && a->mask ? 1 : 0) + document.channels.size();
}

float layers_section_height(float available_height, bool folded, float layers_h, size_t rows) {
  if (folded) return 50.0f;
  // The list leaves 220 for the rest but never gets a limit below 246: a height of 800 allows 580,
  // one of 400 still 246.
  const float max_h = std::max(available_height - 220.0f, 246.0f);
  // Without a stored height, three rows give 3 * 52 + 190 = 346, and from five rows on it stays at
  // 450.
  const float d = layers_h > 0 ? layers_h : static_cast<float>(std::min<size_t>(rows, 5)) * 52.0f + 190.0f;
  return std::min(max_h, std::max(246.0f, d));
}

float layers_area_height(float available, bool folded, float layers_h, size_t rows) {
  // A stored height that is no number counts as automatic; one above the room is cut to it.
  return layers_section_height(available, folded, std::isfinite(layers_h) ? layers_h : 0.0f, rows);
}

}  // namespace layers

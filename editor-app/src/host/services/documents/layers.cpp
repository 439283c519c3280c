// The layer edits of the documents service: renaming, deleting, duplicating (into the document, a new one or
// another tab), grouping, flipping inside the selection, deleting the selected area, inverting, and the names of
// new layers.
#include <algorithm>
#include <variant>

#include "host/services/documents/documents.h"

#include "host/app_internal.h"
#include "host/services/files/open_job.h"
#include "services/clipboard.h"
#include "color/mode_display.h"
#include "document/edits.h"
#include "document/image_edit.h"
#include "kit/i18n.h"
#include "shell/logfile.h"

// Pushes no history step, so an edit that can be undone must push its own before it changes the
// layers. It takes the tab as a parameter because place_layer also edits tabs that are not active.
void refresh_after_layer_edit(OpenDocument& tab) {
  Session& s = tab.session;
  s.sync_reduced();
  s.apply_paint_target_rule();
  s.view_changed = true;
  s.panels_changed = true;
  tab.view_dirty[0] = tab.view_dirty[1] = true;
}

void Documents::layer_edited() {
  if (active_tab) refresh_after_layer_edit(*active_tab);
}

// The lighter form of layer_edited, for changes in how the document is shown: the reduced copy,
// the paint target and the panels are left alone.
void Documents::document_view_changed() {
  if (!active_tab) return;
  active_tab->session.view_changed = true;
  active_tab->view_dirty[0] = active_tab->view_dirty[1] = true;
}

std::string Documents::layer_name(std::string_view key) {
  // The number is the current layer count, groups included, so the name must be asked for before
  // the layer is added: with three layers the next one gets 3. It is not unique, since a number
  // can return after a deletion.
  const uint64_t n = active_tab ? active_tab->session.document.layers.size() : 1;
  return i18n::tr_args(app_.lang(), key, {n});
}

std::string Documents::group_name() {
  // Counts the groups that exist now and adds one, so a document with two groups gives 3.
  uint64_t groups = 0;
  if (active_tab)
    for (const Layer& l : active_tab->session.document.layers) groups += l.is_group();
  return i18n::tr_args(app_.lang(), "layer.group.name", {groups + 1});
}

void Documents::rename_layer(uint64_t layer_id, std::string_view name) {
  if (!active_tab) return;
  Layer* l = active_tab->session.document.layer_by_id(layer_id);
  if (!l) return;
  l->name = std::string(name);
  refresh_after_layer_edit(*active_tab);
}

void Documents::delete_layers(const std::vector<uint64_t>& ids) {
  if (!active_tab) return;
  Session& s = active_tab->session;
  // The removal is tried on a clone first. If no id matches, or if every layer would go, the
  // method returns before the history push: deleting both layers of a two-layer document does
  // nothing, and the document keeps at least one layer.
  Document trial = s.document.clone();
  const size_t before = trial.layers.size();
  trial.remove_layers(ids);
  if (trial.layers.size() == before || trial.layers.empty()) return;
  app_.commands.push_history("layer.delete");
  s.document.remove_layers(ids);
  refresh_after_layer_edit(*active_tab);
}

void Documents::delete_targeted_layers() {
  if (active_tab) delete_layers(active_tab->session.targeted_layer_ids());
}

void Documents::duplicate_layers(const std::vector<uint64_t>& ids) {
  if (ids.empty()) return;
  app_.commands.push_history("layer.duplicate");
  const std::string suffix(i18n::tr(app_.lang(), "layer.copy"));
  if (!active_tab) return;
  Session& s = active_tab->session;
  // What the document returns for the copies replaces the selected layers, so a following command
  // works on the copies and not on the originals.
  s.selected_layers = s.document.duplicate_layers(ids, suffix);
  refresh_after_layer_edit(*active_tab);
}

void Documents::duplicate_layers() {
  if (!active_tab) return;
  const Session& s = active_tab->session;
  // With a selection over a single plain pixel layer only the selected part is copied; in the
  // other cases the targeted layers are duplicated whole.
  if (layer_via_copy_possible(s)) layer_via_copy();
  else duplicate_layers(s.targeted_layer_ids());
}

void Documents::duplicate_layers_to_new_document() { duplicate_layers_to_document(std::nullopt); }

void Documents::duplicate_layers_to_document(std::optional<size_t> target_tab) {
  // Pending edits are committed before any reference into the document is taken, so the copies
  // contain them.
  app_.commands.commit_pending_edits();
  if (!active_tab) return;
  const Document& d = active_tab->session.document;
  const Layer* active = d.active_layer();
  if (!active) return;
  std::vector<Layer> copies;
  const size_t start = Document::group_start(d.layers, d.layers.size(), d.active);
  // Layers are a flat list in which a group's members stand directly below the group's own entry.
  // A group at index 4 whose start is 2 copies 2, 3 and 4; a plain layer at 4 copies only itself.
  for (size_t i = active->is_group() ? start : d.active; i <= d.active; ++i) copies.push_back(d.layers[i].clone());
  const std::string layer_name_text = active->name;
  if (!target_tab) {
    Document doc;
    doc.width = d.width;
    doc.height = d.height;
    doc.mode = d.mode;
    doc.space = d.space;
    // The new document takes its size, mode and space from the source, so the copies go in with
    // the mode and space they already have.
    doc.insert_layers(std::move(copies), d.mode, d.space);
    add_document_tab(std::move(doc), layer_name_text, std::nullopt);
    return;
  }
  // The range test must come before the slot is read. The active tab is refused as a target, and
  // so is a slot that holds no document.
  if (*target_tab == active_tab_index || *target_tab >= tabs.size() || !tabs[*target_tab]) return;
  OpenDocument& target = *tabs[*target_tab];
  Session& t = target.session;
  // The target is not the active tab, so the step goes straight into its own history, with a
  // snapshot taken before the import.
  t.history.push(std::string(i18n::tr(app_.lang(), "h.layer.import")), t.snapshot());
  t.import_layers(std::move(copies), d.mode, d.space);
  target.view_dirty[0] = target.view_dirty[1] = true;
  app_.main_window.pending_toasts.emplace_back(
      i18n::tr_args(app_.lang(), "layer.dup.done", {layer_name_text, target.name()}), false);
}

void Documents::place_layer(size_t index, PlacedLayer placed) {
  RasterRgba16& pixels = placed.pixels;
  std::string& name = placed.name;
  const Mode mode = placed.mode;
  const Space space = placed.space;
  // Pending edits belong to the active document, so they are committed only when the picture lands
  // there.
  const bool active = index == active_tab_index && active_tab;
  if (active) app_.commands.commit_pending_edits();
  std::string label(i18n::tr(app_.lang(), "h.place"));
  // The active document sits in active_tab while its slot is empty, so the active case must be
  // tested before the slots.
  OpenDocument* tab = active ? &*active_tab : index < tabs.size() && tabs[index] ? &*tabs[index] : nullptr;
  if (!tab) return;
  Session& s = tab->session;
  Document& d = s.document;
  // The open job brings a placed picture to the document's size, mode and space; anything else cannot be a
  // layer of this document.
  if (pixels.width != d.width || pixels.height != d.height || mode != d.mode || space != d.space) {
    logfile::log("place: picture does not fit the document: " + name);
    return;
  }
  s.history.push(std::move(label), s.snapshot());
  d.add_layer(std::move(name), std::move(pixels));
  // add_layer leaves the new layer active, which is how the K plane reaches it; this must
  // therefore follow add_layer. Outside CMYK the plane is dropped.
  if (placed.k_plane && d.mode == Mode::Cmyk) d.active_layer()->k_plane = std::move(placed.k_plane);
  refresh_after_layer_edit(*tab);
}

// Also guards layer_via_copy, which dereferences the active layer without a test of its own.
bool layer_via_copy_possible(const Session& s) {
  const Layer* a = s.document.active_layer();
  return s.selection && !s.targets_group_raw_or_many() && a && a->is_pixels() && !a->raw;
}

RasterRgba16 masked_copy(const RasterRgba16& raster, const RasterU16& mask) {
  RasterRgba16 out = raster;
  // A mask of another size cannot be matched pixel by pixel, so the raster comes back unmasked.
  if (!out.same_size(mask)) return out;
  for (size_t t = 0; t < out.tile_count(); ++t) {
    // Tiles are numbered row by row: with three tiles across, tile 4 is column 1, row 1. The end
    // coordinates are clamped because the last column and row may be cut off by the image edge.
    const uint64_t tx = t % out.tiles_x, ty = t / out.tiles_x;
    const uint64_t x0 = tx * TILE_SIDE, y0 = ty * TILE_SIDE;
    const uint64_t x1 = std::min(out.width, x0 + TILE_SIDE), y1 = std::min(out.height, y0 + TILE_SIDE);
    // A read-only pass first looks for a pixel that is not fully selected and not already
    // transparent. Only then is pixel_mut used, since a write would end the sharing of the tile
    // even if no value changed.
    bool changes = false;
    for (uint64_t y = y0; y < y1 && !changes; ++y)
      for (uint64_t x = x0; x < x1 && !changes; ++x)
        changes = mask.pixel_at(x, y) != 65535 && raster.pixel_at(x, y).a != 0;
    if (!changes) continue;
    for (uint64_t y = y0; y < y1; ++y)
      for (uint64_t x = x0; x < x1; ++x) {
        const uint32_t m = mask.pixel_at(x, y);
        if (m == 65535) continue;
        Rgba16& p = out.pixel_mut(x, y);
        // Scales alpha by the mask, rounded to nearest: alpha 40000 under mask 32768 gives 20000.
        // The largest product plus 32767 is 4294868992, which still fits 32 bits.
        p.a = static_cast<uint16_t>((uint32_t(p.a) * m + 32767) / 65535);
      }
  }
  return out;
}

// Called only after layer_via_copy_possible has held, so the active tab and layer are used without
// tests.
void Documents::layer_via_copy() {
  app_.commands.push_history("cmd.layer.via.copy");
  Session& s = active_tab->session;
  Document& d = s.document;
  const Layer& a = *d.active_layer();
  if (!s.selection_mask || !a.pixels()) return;
  Layer copy;
  copy.kind = masked_copy(*a.pixels(), *s.selection_mask);
  if (a.k_plane) copy.k_plane = masked_copy(*a.k_plane, *s.selection_mask);
  const std::string name = layer_name("layer.new.name");
  d.add_layer(name, std::move(copy.kind));
  if (copy.k_plane) d.active_layer()->k_plane = std::move(copy.k_plane);
  refresh_after_layer_edit(*active_tab);
  // The new layer has no mask, so painting is pointed at its pixels; target 1 stands for the mask
  // elsewhere in these edits.
  s.paint_target = 0;
}

// Gathers the layers with these ids, which may be scattered, into one block directly below a new
// group entry and makes the group active. If no id matches, nothing changes.
void group_layers(Session& s, const std::vector<uint64_t>& ids, std::string name) {
  Document& d = s.document;
  const std::vector<IndexRange> ranges = Document::index_ranges_of(d.layers, ids);
  if (ranges.empty()) return;
  // The group takes the parent of the topmost block, since it goes where that block stood. It is
  // read before the layers are moved out.
  const std::optional<uint64_t> parent = d.layers[ranges.back().end - 1].parent;
  std::vector<uint64_t> tops;
  size_t taken_count = 0;
  for (const IndexRange& r : ranges) {
    // The last layer of a range is its top entry. Only these get the new group as parent; the
    // members of a group that is itself being grouped keep theirs, so nesting survives.
    tops.push_back(d.layers[r.end - 1].id);
    taken_count += r.end - r.start;
  }
  std::vector<Layer> taken;
  taken.reserve(taken_count);
  // Ranges are taken from the top down, so an erase does not shift the indices of those still to
  // come. Each part goes to the front of taken, which keeps the original order.
  for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
    std::vector<Layer> part(std::make_move_iterator(d.layers.begin() + r->start),
                            std::make_move_iterator(d.layers.begin() + r->end));
    d.layers.erase(d.layers.begin() + r->start, d.layers.begin() + r->end);
    taken.insert(taken.begin(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  const uint64_t group_id = d.next_id++;
  for (Layer& l : taken)
    if (std::find(tops.begin(), tops.end(), l.id) != tops.end()) l.parent = group_id;
  // The end of the topmost range is lowered by the number of layers removed at or below it.
  // Grouping B and D in A B C D E has ranges 1-2 and 3-4, so at is 4 - 2 = 2; the result is A C B
  // D, the group at index 4, then E.
  const size_t at = ranges.back().end - taken_count;
  d.layers.insert(d.layers.begin() + at, std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
  Layer g;
  g.id = group_id;
  g.parent = parent;
  g.name = std::move(name);
  g.kind = Group{true, false};
  d.layers.insert(d.layers.begin() + at + taken_count, std::move(g));
  d.active = at + taken_count;
}

void ungroup_layer(Session& s) {
  Document& d = s.document;
  const Layer* a = d.active_layer();
  if (!a || !a->is_group()) return;
  // Both values are copied because the erase below leaves the layer pointer invalid.
  const uint64_t id = a->id;
  const std::optional<uint64_t> parent = a->parent;
  // Only direct members move up to the group's own parent; layers in nested groups keep the parent
  // they have.
  for (Layer& l : d.layers)
    if (l.parent == id) l.parent = parent;
  const size_t old = d.active;
  d.layers.erase(d.layers.begin() + old);
  // Ungrouping an empty group that was the only layer would leave none, so a blank layer of the
  // document's size takes its place.
  if (d.layers.empty()) {
    Layer empty;
    empty.id = d.next_id++;
    empty.kind = RasterRgba16::filled_rgba16(d.width, d.height, Rgba16{});
    d.layers.push_back(std::move(empty));
  }
  // The member that stood directly below the group becomes active: a group at index 4 of six
  // layers gives 3. A group at index 0 gives 0, as there is nothing below it.
  d.active = std::min<uint64_t>(d.layers.size() - 1, old == 0 ? 0 : old - 1);
}

void Documents::group_targeted_layers() {
  if (!active_tab) return;
  Session& s = active_tab->session;
  // The name is made before the group is inserted, so the new group is not counted in its own
  // number.
  group_layers(s, s.targeted_layer_ids(), group_name());
}

void Documents::ungroup_active_layer() {
  if (active_tab) ungroup_layer(active_tab->session);
}

namespace {

// The background colour in the document's mode and space; K is 1 (no ink) outside CMYK.
std::pair<std::array<float, 3>, float> background_in_document(const App& app, const Document& d) {
  const float* secondary = app.tools.secondary_colour();
  const Vec3 srgb{secondary[0], secondary[1], secondary[2]};
  const Vec3 c = mode::picked_to_document(srgb, d.mode, d.space);
  const float k = d.mode == Mode::Cmyk ? mode::color_to_k_light(srgb, d.space) : 1.0f;
  return {{c[0], c[1], c[2]}, k};
}

}  // namespace

// Requires an active tab. Without a selection the whole layer flips and edits::flip_layer records
// the step itself; with one, only the selected part flips and the step is pushed here. A returned
// string is a refusal key.
std::optional<std::string> Documents::flip_layer(bool horizontal) {
  Session& s = active_tab->session;
  const char* label = horizontal ? "cmd.flip.layer.h" : "cmd.flip.layer.v";
  if (!s.selection) {
    if (edits::flip_layer(s, horizontal).status == edits::OpStatus::Done) {
      // The core records the key; the history shows the translated label.
      s.history.undo.back().label = std::string(i18n::tr(app_.lang(), label));
      active_tab->view_dirty[0] = active_tab->view_dirty[1] = true;
    }
    return std::nullopt;
  }
  const Layer* a = s.document.active_layer();
  if (!a) return std::nullopt;
  if (a->raw) return std::string("raw.locked");
  const std::optional<PixelRect> bounds = clipboard::copy_area(s);
  // Every case in which nothing can be flipped returns before the push below, so no step is left
  // without an edit.
  if (!bounds || !s.selection_mask) return std::nullopt;
  auto [colour, k] = background_in_document(app_, s.document);
  app_.commands.push_history(label);
  std::optional<RasterU16> mirrored = s.document.flip_layer_in_selection(
      horizontal, SelectionBounds{&*s.selection_mask, *bounds}, ChannelFlags{}, colour, k);
  // The selection follows the flipped pixels: the mirrored mask becomes the new selection. If no
  // mask comes back, or no bounds can be found for it, next stays empty and the selection is
  // cleared.
  std::optional<Shape> next;
  if (mirrored)
    if (auto m = into_mask_with_bounds(std::move(*mirrored)))
      next = Shape{Shape::Mask{m->plane, m->bounds.left, m->bounds.top, m->bounds.right, m->bounds.bottom}};
  s.set_selection(std::move(next));
  refresh_after_layer_edit(*active_tab);
  return std::nullopt;
}

void Documents::delete_selected_area() {
  Session& s = active_tab->session;
  app_.commands.push_history("h.delete");
  Layer* a = s.document.active_layer();
  if (!a || !s.selection_mask) return;
  auto [colour, k] = background_in_document(app_, s.document);
  (void)k;
  // With the mask as paint target the selected area of the mask is filled with the background's
  // luminance, so white (1, 1, 1) gives about 1.0 and mid grey 0.5. Otherwise the pixels are
  // erased.
  if (s.paint_target == 1 && a->mask) {
    const float luminance = 0.2126f * colour[0] + 0.7152f * colour[1] + 0.0722f * colour[2];
    fill_plane_through_mask(*a->mask, *s.selection_mask, luminance);
    a->mask_parts.clear();
  } else if (RasterRgba16* px = a->pixels()) {
    erase_through_mask(*px, *s.selection_mask);
    // The K plane is erased through the same mask as the colours, so the two stay in step.
    if (a->k_plane) erase_through_mask(*a->k_plane, *s.selection_mask);
  }
  refresh_after_layer_edit(*active_tab);
}

void Documents::invert() {
  if (!active_tab) return;
  Session& s = active_tab->session;
  // A colour channel viewed alone limits the invert to it; otherwise every colour lane (and K) changes.
  const ChannelView view = active_tab->channel_view;
  ChannelFlags lanes;
  // Index 3 is K. Viewing channel 1 alone sets only the second flag.
  if (view.kind == ChannelView::Kind::Colour)
    lanes = ChannelFlags{view.index == 0, view.index == 1, view.index == 2, view.index == 3};
  // An alpha view whose index is past the channel list counts as no alpha view, and the invert
  // goes to the layer instead.
  const bool alpha = view.kind == ChannelView::Kind::Alpha && view.index < s.document.channels.size();
  const Layer* a = s.document.active_layer();
  // An alpha channel belongs to the document, so inverting it needs no active layer.
  if (!alpha && !a) return;
  const char* refusal = nullptr;
  const char* label = nullptr;
  if (alpha) {
    label = "h.invert.channel";
  } else if (s.paint_target == 1) {
    if (a->mask) label = "h.invert.mask";
    else refusal = a->is_group() ? "opt.group.nomask" : "opt.adjustment.nomask";
  } else if (a->raw) {
    refusal = "invert.raw";
  } else if (a->is_pixels()) {
    label = "h.invert";
  } else {
    refusal = a->is_group() ? "opt.group.nomask" : "opt.adjustment.nomask";
  }
  if (refusal) {
    app_.main_window.push_toast(window(), std::string(i18n::tr(app_.lang(), refusal)), true);
    return;
  }
  // Checked on a copy first so that an edit the document refuses leaves no step behind.
  Snapshot before = s.snapshot();
  auto result = edits::invert(s, alpha, view.index, lanes);
  if (std::holds_alternative<edits::EditRefusal>(result)) return;
  // The label is set here: each branch above sets either a label or a refusal, and a refusal has
  // already returned.
  s.history.push(std::string(i18n::tr(app_.lang(), label)), std::move(before));
  active_tab->view_dirty[0] = active_tab->view_dirty[1] = true;
}

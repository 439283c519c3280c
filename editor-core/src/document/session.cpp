/*
 * Holds one document's editing state together while it is edited, undone, saved and measured.
 * Changes go to the full-size document first, and the reduced copy then follows through its own
 * upkeep, which raises the view and panel flags when something visible changed. Undo and redo swap
 * whole snapshots through restore(), which gives raw layers stored without pixels the pixels still
 * present in the current document. The raw queries compare the opened photo's layer, found by file
 * name, with the settings last recorded as developed.
 */
#include "document/session.h"

#include <algorithm>
#include <atomic>

#include "develop/preset.h"

namespace {

// Ids start at 1, so none equals the field's default of 0. Relaxed order is enough, as only
// uniqueness matters.
std::atomic<uint64_t> g_document_counter{1};

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Creation and queries.

Session::Session(Document doc, std::string tab_name, std::optional<std::pair<Document, float>> given)
    : document(std::move(doc)), name(std::move(tab_name)) {
  // Has to run before the reduced copy is made, which expects the development keys to be in place.
  // Keys that are already set are kept.
  for (Layer& l : document.layers) {
    if (l.raw && l.raw->developed_key == DEVELOPED_KEY_UNSET)
      l.raw->developed_key = develop_key(*l.raw, document.mode, document.space, document.width, document.height);
  }
  reduced = ReducedCopy(document, std::move(given));
  history.limit = 100;
  history.budget = history_budget();
  history.measure = [](const Snapshot& s, const TileVisitor& v) {
    s.document.visit_tiles(v);
    if (s.selection) visit_shape_tiles(*s.selection, v);
  };
  // Raw pixels are left out of stored snapshots; restore() recognises such layers by their
  // stripped key.
  history.prepare = [](Snapshot& s) { Snapshot::strip_raw_pixels(s); };
  id = g_document_counter.fetch_add(1, std::memory_order_relaxed);
}

// The panel's selection counts only while it includes the active layer: with 3 and 5 selected and
// 7 active, the result is just 7. Ids come in selection order, not layer order.
std::vector<uint64_t> Session::targeted_layer_ids() const {
  const Layer* a = document.active_layer();
  if (!a) return {};
  if (std::find(selected_layers.begin(), selected_layers.end(), a->id) == selected_layers.end()) return {a->id};
  std::vector<uint64_t> out;
  // `selected_layers` is not part of a snapshot, so after an undo it can name layers the document
  // no longer has; those are skipped.
  for (uint64_t id : selected_layers)
    if (document.layer_by_id(id)) out.push_back(id);
  return out;
}

// Gives the same answer as searching targeted_layer_ids(), without building the list.
bool Session::layer_is_targeted(uint64_t lid) const {
  const Layer* a = document.active_layer();
  if (!a) return false;
  if (std::find(selected_layers.begin(), selected_layers.end(), a->id) == selected_layers.end()) return lid == a->id;
  return std::find(selected_layers.begin(), selected_layers.end(), lid) != selected_layers.end() &&
         document.layer_by_id(lid) != nullptr;
}

bool Session::targets_group_raw_or_many() const {
  const Layer* a = document.active_layer();
  if (!a) return false;
  if (targeted_layer_ids().size() > 1) return true;
  return a->is_group() || static_cast<bool>(a->raw);
}

// The active layer wins if it qualifies, otherwise the first qualifying one in document order.
std::optional<uint64_t> Session::developable_raw_layer() const {
  const Layer* a = document.active_layer();
  if (a && a->raw && !a->raw->in_scan_mode()) return a->id;
  for (const Layer& l : document.layers)
    if (l.raw && !l.raw->in_scan_mode()) return l.id;
  return std::nullopt;
}

namespace {
// A path ending in a separator has no file name and counts as no file.
std::optional<std::string> file_name_text(const std::optional<std::filesystem::path>& p) {
  if (!p || !p->has_filename()) return std::nullopt;
  return p->filename().string();
}
}  // namespace

bool Session::has_unsaved_changes() const {
  // Undoing back to the saved state makes the document unchanged again, because undo brings back
  // the old state id.
  if (history.state_id == save.saved_state) return false;
  // A document that is still just its opened raw photo keeps its development next to the photo.
  std::optional<std::string> file = file_name_text(source_path);
  if (!file || save.sidecar_failed || save.path) return true;
  if (!document.channels.empty() || document.layers.size() != 1) return true;
  if (document.mode != Mode::Rgb || document.space != Space::ProPhoto) return true;
  // From here on, a single raw layer named after the source file must carry nothing that
  // development settings cannot express, such as a mask or a blend mode. The negated opacity test
  // also reports NaN as a change.
  const Layer& l = document.layers[0];
  if (!l.raw || l.raw->name != *file || l.raw->in_scan_mode()) return true;
  if (l.mask || !l.visible || !(l.opacity >= 1.0f) || l.blend != BlendMode::Normal || l.scan) return true;
  return false;
}

// A tile is counted where it is first met, so the walking order decides: one shared by the
// document and ten undo steps adds its bytes to the first sum only. Passing the same `seen` for
// several sessions counts tiles they share once.
std::tuple<uint64_t, uint64_t, uint64_t> Session::tile_bytes(std::unordered_set<uint64_t>& seen) const {
  uint64_t sums[3] = {0, 0, 0};
  auto walk = [&](const Document& d, int which) {
    d.visit_tiles([&](uint64_t tid, uint64_t bytes) {
      if (seen.insert(tid).second) sums[which] += bytes;
    });
  };
  auto walk_selection = [&](const std::optional<Shape>& sel, int which) {
    if (sel)
      visit_shape_tiles(*sel, [&](uint64_t tid, uint64_t bytes) {
        if (seen.insert(tid).second) sums[which] += bytes;
      });
  };
  walk(document, 0);
  walk_selection(selection, 0);
  walk(reduced.document, 1);
  for (const auto* list : {&history.undo, &history.redo, &history.previous_redo})
    for (const HistoryEntry& e : *list) {
      walk(e.snapshot.document, 2);
      walk_selection(e.snapshot.selection, 2);
    }
  return {sums[0], sums[1], sums[2]};
}

// ---------------------------------------------------------------------------------------------------------------
// Changes.

void Session::set_selection(std::optional<Shape> shape) {
  std::optional<RasterU16> full, small;
  std::vector<Ring> outline;
  bool stopped = false;
  if (shape) {
    const Shape& s = *shape;
    std::optional<Result<RasterU16, JobStopped>> f, r;
    // Each of the three tasks writes only its own variable, so they need no lock.
    pool::parallel_for(3, [&](size_t k) {
      if (k == 0)
        f.emplace(Shape::rasterize_unless_stopped(s, document.width, document.height, 1.0f));
      else if (k == 1)
        r.emplace(Shape::rasterize_unless_stopped(s, reduced.document.width, reduced.document.height, reduced.scale));
      else
        outline = Shape::display_outline(s, document.width, document.height);
    });
    // A stopped rasterisation holds fill tiles that select everything: keep the selection as it was.
    stopped = !*f || !*r;
    if (!stopped) {
      full = std::move(f->value());
      small = std::move(r->value());
    }
  }
  if (stopped) return;
  selection_mask = std::move(full);
  reduced.selection_mask = std::move(small);
  selection_outline = std::move(outline);
  selection = std::move(shape);
}

void Session::set_source_path(std::optional<std::filesystem::path> p) {
  source_path = std::move(p);
  // The settings found now are taken as already developed, so nothing is pending until they
  // change. The path must be set first, because raw_develop_state() reads it.
  last_developed = raw_develop_state();
}

std::optional<DevelopState> Session::raw_develop_state() const {
  std::optional<std::string> file = file_name_text(source_path);
  if (!file) return std::nullopt;
  for (const Layer& l : document.layers) {
    // Only the first raw layer with the file's name is considered: if it is in scan mode or has no
    // pixels, the answer is nothing, even if a later layer would fit.
    if (!l.raw || l.raw->name != *file) continue;
    if (l.raw->in_scan_mode() || l.scan || !l.is_pixels()) return std::nullopt;
    return DevelopState{l.raw->geometry, l.raw->develop, l.pixels()->width, l.pixels()->height};
  }
  return std::nullopt;
}

std::optional<PendingDevelopment> Session::pending_raw_develop() const {
  if (!source_path) return std::nullopt;
  std::optional<DevelopState> now = raw_develop_state();
  if (!now) return std::nullopt;
  // Size counts as well as settings, so the same development at other dimensions is pending again.
  // With nothing recorded yet, the present state is always pending.
  if (last_developed && Develop::eq(last_developed->develop, now->develop) &&
      geometry_ops_eq(last_developed->geometry, now->geometry) && last_developed->width == now->width &&
      last_developed->height == now->height)
    return std::nullopt;
  std::optional<std::string> file = file_name_text(source_path);
  // Finds the same layer as raw_develop_state(), since both take the first raw layer bearing the
  // file name.
  for (const Layer& l : document.layers) {
    if (l.raw && file && l.raw->name == *file)
      return PendingDevelopment{FilePath{*source_path, true}, snapshot_raw_source(*l.raw, now->width, now->height)};
  }
  return std::nullopt;
}

void Session::mark_developed(const RawSourceRecord& record) {
  // Taken from the record rather than the current layer, so settings changed after the record was
  // made still show up as pending.
  last_developed = DevelopState{record.geometry, record.develop, record.width, record.height};
}

void Session::set_active_adjust_part(const Levels& levels) {
  if (Layer* a = document.active_layer())
    if (Adjustments* adj = a->adjustments()) adj->levels = levels;
  sync_reduced();
  view_changed = true;
}

// Target 1 is the mask and 0 the pixels. A pixel layer with a mask keeps the current choice, as
// both are possible there.
void Session::apply_paint_target_rule() {
  const Layer* a = document.active_layer();
  if (!a) return;
  if (!a->is_pixels())
    paint_target = 1;
  else if (!a->mask)
    paint_target = 0;
}

void Session::import_layers(std::vector<Layer> layers, Mode source_mode, Space source_space) {
  document.insert_layers(std::move(layers), source_mode, source_space);
  sync_reduced();
  // Reads the active layer, so it has to follow the insertion.
  apply_paint_target_rule();
  view_changed = true;
  panels_changed = true;
}

void Session::duplicate_raw_as_bw(const std::string& suffix) {
  const Layer* a = document.active_layer();
  if (!a || !a->raw || a->raw->develop.bw || a->raw->in_scan_mode()) return;
  // The id is copied out and the active layer fetched again below, because adding layers can leave
  // `a` dangling.
  uint64_t aid = a->id;
  document.duplicate_layers(std::span<const uint64_t>(&aid, 1), suffix);
  Layer* copy = document.active_layer();
  if (copy && copy->raw) {
    copy->raw->develop.bw = Bw::of_kind(BwKind::Classic);
  }
  apply_paint_target_rule();
  view_changed = true;
  panels_changed = true;
}

bool Session::apply_develop_to_raw_layers(const PresetFile& preset, const std::string& label) {
  std::optional<uint64_t> id = developable_raw_layer();
  if (!id) return false;
  // Pushed before the settings change, so the undo step holds the old ones.
  history.push(label, snapshot());
  // The reduced copy is developed again by the scheduler: its key no longer matches the new settings.
  for (Document* d : {&document, &reduced.document})
    for (Layer& l : d->layers)
      if (l.id == *id && l.raw) l.raw->develop = apply_develop_preset(preset, l.raw->develop);
  view_changed = true;
  panels_changed = true;
  return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Undo, redo and restore.

Snapshot Session::snapshot() const {
  return Snapshot{document.clone(), paths, selection ? std::optional<Shape>(selection->clone()) : std::nullopt,
                  paint_target, psd_16bit};
}

// Takes over a snapshot's document, paths and selection. The old sizes are noted first, to tell
// later whether the selection masks still fit.
void Session::restore(Snapshot snap) {
  uint64_t old_w = document.width, old_h = document.height;
  uint64_t old_rw = reduced.document.width, old_rh = reduced.document.height;
  float old_scale = reduced.scale;

  for (Layer& l : snap.document.layers) {
    // Only layers whose pixels were stripped need pixels from the current document.
    if (!l.raw || l.raw->developed_key != DEVELOPED_KEY_STRIPPED) continue;
    const Layer* cur = document.layer_by_id(l.id);
    bool match = false;
    if (cur) {
      const RasterRgba16* lp = l.pixels();
      const RasterRgba16* cp = cur->pixels();
      bool kinds = (lp && cp && lp->same_size(*cp)) || (!lp && !cp);
      bool ks = l.k_plane.has_value() == cur->k_plane.has_value();
      // The current layer must come from the same raw source and have real pixels itself, or be a
      // plain pixel layer that is no longer raw.
      bool source = (cur->raw && cur->raw->source == l.raw->source &&
                     cur->raw->developed_key != DEVELOPED_KEY_STRIPPED) ||
                    (!cur->raw && cp);
      match = kinds && ks && source;
    }
    if (match) {
      // The key travels with the pixels it describes. After undoing a development change, the
      // layer has its old settings but the key of the newer ones; that mismatch gets it developed
      // again, while the borrowed pixels show meanwhile.
      l.kind = cur->kind;
      l.k_plane = cur->k_plane;
      l.raw->developed_key = cur->raw ? cur->raw->developed_key : 0;
    } else {
      l.raw->developed_key = 0;  // the scheduler develops it again; the grey placeholder shows until then
    }
  }

  // Must come after the loop above, which still reads the layers of the outgoing document.
  document = std::move(snap.document);
  paint_target = snap.paint_target;
  paths = std::move(snap.paths);
  psd_16bit = snap.psd_16bit;

  // Has to precede the sync, which would otherwise trust tiles recorded for the replaced rasters.
  reduced.forget_replaced_layers();
  sync_reduced();

  bool same_sizes = document.width == old_w && document.height == old_h && reduced.document.width == old_rw &&
                    reduced.document.height == old_rh && reduced.scale == old_scale;
  // Rasterising is skipped when the shape, both sizes and the scale are all unchanged, since the
  // existing masks are then still right.
  if (!(selections_equal(selection, snap.selection) && same_sizes)) set_selection(std::move(snap.selection));
  view_changed = true;
  panels_changed = true;
}

void Session::undo() {
  if (history.undo.empty()) return;
  Snapshot current = snapshot();
  HistoryEntry e = std::move(history.undo.back());
  history.undo.pop_back();
  history.previous_redo.clear();
  // The entry goes straight onto the list, so the preparation is called here. It strips only the
  // snapshot: the live document keeps its pixels for restore() to borrow.
  if (history.prepare) history.prepare(current);
  // The two states trade places: at state 7 with an entry for 6, redo receives 7 and the history
  // stands at 6, so a redo leads back to 7. The label moves along with the step.
  history.redo.push_back(HistoryEntry{std::move(current), std::nullopt, e.label, history.state_id});
  history.state_id = e.state_id;
  restore(std::move(e.snapshot));
}

void Session::redo() {
  if (history.redo.empty()) return;
  Snapshot current = snapshot();
  HistoryEntry e = std::move(history.redo.back());
  history.redo.pop_back();
  history.previous_redo.clear();
  if (history.prepare) history.prepare(current);
  // The entry is about to get a newer neighbour, so the byte count kept from when it was last is
  // discarded.
  if (!history.undo.empty()) history.undo.back().own_bytes.reset();
  history.undo.push_back(HistoryEntry{std::move(current), std::nullopt, e.label, history.state_id});
  history.state_id = e.state_id;
  restore(std::move(e.snapshot));
}

std::optional<std::filesystem::path> Session::mark_saved(uint64_t state_id, const std::filesystem::path& file) {
  // The tab takes the file's name even if editing went on after the saved state.
  name = file.has_filename() ? file.filename().string() : std::string();
  return save.mark_saved(state_id, history.state_id, file);
}

// ---------------------------------------------------------------------------------------------------------------
// Reduced copy upkeep.

void Session::rebuild_reduced() {
  // Unlike sync_reduced(), this raises both flags without asking whether anything visible changed.
  reduced.rebuild(document, selection);
  view_changed = true;
  panels_changed = true;
}

void Session::sync_reduced() {
  if (reduced.sync(document, selection)) {
    view_changed = true;
    panels_changed = true;
  }
}

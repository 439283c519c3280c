/*
 * Exercises how a Session keeps a document, its reduced copy, the undo history and the save state
 * in step with one another. Tests build a small layer tree or a one-layer raw photo, edit the
 * public fields directly, and then call the session to see what it makes of the change. An edit
 * follows one order: push a snapshot taken beforehand, change the document, then call sync_reduced
 * where the reduced copy matters. State numbers from the history tie this together, since saving,
 * recovery and the unsaved check compare them.
 */
#include <gtest/gtest.h>

#include "support/document_fixture.h"
#include "develop/preset.h"
#include "document/session.h"

namespace {

// The active argument is an index into the layers, not an id. The trees here number their ids from
// 1, so active 0 means the layer with id 1.
Session small_session(std::vector<doc_test::Node> nodes, uint64_t active) {
  Document d = doc_test::tree(nodes, 64, 64);
  d.active = active;
  return Session(std::move(d), "doc");
}

// A freshly opened raw photo: one raw pixel layer, RGB, ProPhoto RGB, no document path.
Session opened_raw_photo() {
  Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(64, 64, Rgba16{1, 2, 3, 65535}), "RAW");
  d.space = Space::ProPhoto;
  d.layers[0].raw = RawLayer{};
  d.layers[0].raw->name = "IMG_1.CR3";
  auto src = std::make_shared<RawSource>();
  src->path = "/photos/IMG_1.CR3";
  d.layers[0].raw->source = src;
  // The 16-bit choice and the source path belong to the session rather than the document, so they
  // are set once the session has taken the document over.
  Session s(std::move(d), "IMG_1");
  s.psd_16bit = true;
  s.set_source_path(std::filesystem::path("/photos/IMG_1.CR3"));
  return s;
}

}  // namespace

TEST(Session, Creation) {
  Session a = small_session({{1, 'p', {}}}, 0);
  Session b = small_session({{1, 'p', {}}}, 0);
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.history.limit, 100u);
  // The current state is 0 and the next number is 1, so the first push moves the history to state
  // 1. With saved_state also 0, an untouched session counts as saved.
  EXPECT_EQ(a.history.state_id, 0u);
  EXPECT_EQ(a.history.next_id, 1u);
  EXPECT_TRUE(a.history.measure && a.history.prepare);
  EXPECT_EQ(a.save.saved_state, 0u);
  EXPECT_EQ(a.save.recovery_state, NO_STATE);
  EXPECT_TRUE(a.view_changed && a.panels_changed);
  EXPECT_FALSE(a.has_unsaved_changes());  // opened from a file: nothing to save yet
  // The side is multiplied by the scale and held between 2560 and 4096: 1000 x 1 rises to 2560,
  // 2500 x 2 = 5000 drops to 4096, and 3000 x 1 passes unchanged.
  EXPECT_EQ(preferred_side_for(1000, 1.0f), 2560u);
  EXPECT_EQ(preferred_side_for(2500, 2.0f), 4096u);
  EXPECT_EQ(preferred_side_for(3000, 1.0f), 3000u);
}

TEST(Session, TargetedLayers) {
  Session s = small_session({{1, 'p', {}}, {2, 'p', {}}, {3, 'p', {}}, {4, 'g', {}}}, 0);
  // Index 0 is id 1, which is in the selection, so the whole selection is targeted. Two plain
  // pixel layers are enough for the "many" part of the check.
  s.selected_layers = {1, 2};
  EXPECT_EQ(s.targeted_layer_ids(), (std::vector<uint64_t>{1, 2}));
  EXPECT_TRUE(s.targets_group_raw_or_many());
  s.selected_layers = {2, 3};  // the active layer is not among them
  EXPECT_EQ(s.targeted_layer_ids(), (std::vector<uint64_t>{1}));
  EXPECT_TRUE(s.layer_is_targeted(1));
  EXPECT_FALSE(s.layer_is_targeted(2));
  EXPECT_FALSE(s.targets_group_raw_or_many());
  s.selected_layers = {1, 99, 3};  // a deleted layer is skipped
  EXPECT_EQ(s.targeted_layer_ids(), (std::vector<uint64_t>{1, 3}));
  EXPECT_FALSE(s.layer_is_targeted(99));
  s.document.active = 3;
  s.selected_layers.clear();
  EXPECT_TRUE(s.targets_group_raw_or_many());  // an active group
  // Index 10 is past the four layers. With no active layer there is no target, and the queries
  // answer empty or false instead of reading out of range.
  s.document.active = 10;
  EXPECT_TRUE(s.targeted_layer_ids().empty());
  EXPECT_FALSE(s.layer_is_targeted(1));
  EXPECT_FALSE(s.targets_group_raw_or_many());
}

TEST(Session, PaintTargetRule) {
  Session s = small_session({{1, 'p', {}}, {2, 'a', {}}}, 1);
  // Target 1 is the mask and 0 the pixels. The rule moves an adjustment layer to its mask, and
  // moves a pixel layer without a mask back to its pixels.
  s.apply_paint_target_rule();
  EXPECT_EQ(s.paint_target, 1);
  s.document.active = 0;
  s.apply_paint_target_rule();
  EXPECT_EQ(s.paint_target, 0);
  // Set by hand because the call above left 0; the rule would otherwise have no mask choice to
  // keep.
  s.paint_target = 1;
  s.document.layers[0].mask = RasterU16::new_constant_plane(64, 64, 65535);
  s.apply_paint_target_rule();
  EXPECT_EQ(s.paint_target, 1);  // a pixel layer with a mask keeps the choice
}

TEST(Session, UnsavedChangesOfAnOpenedRawPhoto) {
  struct Case {
    const char* name;
    std::function<void(Session&)> change;
    bool unsaved;
  };
  std::vector<Case> cases = {
      {"development change only", [](Session& s) { s.document.layers[0].raw->develop.exposure = 1; }, false},
      {"second layer", [](Session& s) { s.document.add_layer("x", Group{}); }, true},
      {"alpha channel",
       [](Session& s) { s.document.channels.push_back(Channel{"a", RasterU16::new_constant_plane(64, 64, 0)}); },
       true},
      {"mask", [](Session& s) { s.document.layers[0].mask = RasterU16::new_constant_plane(64, 64, 65535); }, true},
      {"opacity", [](Session& s) { s.document.layers[0].opacity = 0.9f; }, true},
      {"hidden", [](Session& s) { s.document.layers[0].visible = false; }, true},
      {"blend mode", [](Session& s) { s.document.layers[0].blend = BlendMode::Screen; }, true},
      {"gray", [](Session& s) { s.document.mode = Mode::Gray; }, true},
      {"saved once as PSD", [](Session& s) { s.save.path = "/photos/IMG_1.psd"; }, true},
      {"failed sidecar", [](Session& s) { s.save.sidecar_failed = true; }, true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each case, so that one change can't make the next one count as unsaved.
    Session s = opened_raw_photo();
    // The push moves the history from state 0 to 1 while saved_state stays 0. The numbers
    // therefore differ in all cases, and the development-only case shows that a differing number
    // alone does not make a raw photo unsaved.
    s.history.push("edit", s.snapshot());
    c.change(s);
    EXPECT_EQ(s.has_unsaved_changes(), c.unsaved);
  }
  Session pasted = small_session({{1, 'p', {}}}, 0);
  // NO_STATE matches no history state, so the session is unsaved even at state 0 with nothing
  // pushed.
  pasted.save.saved_state = NO_STATE;  // made from the clipboard
  EXPECT_TRUE(pasted.has_unsaved_changes());
}

TEST(Session, PendingDevelopment) {
  Session s = opened_raw_photo();
  EXPECT_FALSE(s.pending_raw_develop());
  s.document.layers[0].raw->develop.contrast = 20;
  // The result carries a record of the settings and size to develop. Handing that same record to
  // mark_developed is what ends the pending state, so later edits are compared with what was
  // really developed.
  auto p = s.pending_raw_develop();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->record.develop.contrast, 20);
  EXPECT_EQ(p->record.width, 64u);
  EXPECT_EQ(p->source_path.path, std::filesystem::path("/photos/IMG_1.CR3"));
  s.mark_developed(p->record);
  EXPECT_FALSE(s.pending_raw_develop());
  // Geometry counts as part of the development: a flip makes the layer pending again though no
  // slider moved.
  s.document.layers[0].raw->geometry.push_back(GeomOp::flip(true));
  EXPECT_TRUE(s.pending_raw_develop());

  // A layer in scan mode is neither developable nor pending; the next raw layer up is developable.
  s.document.layers[0].raw->scan_mode = 1;
  // The flip above is still undeveloped, so it is scan mode alone that silences the request.
  EXPECT_FALSE(s.pending_raw_develop());
  EXPECT_FALSE(s.developable_raw_layer());
  s.document.add_layer("second", RasterRgba16::filled_rgba16(64, 64, {}));
  s.document.layers[1].raw = RawLayer{};
  // The scan layer is made active again, so the search has to pass over it and find the raw layer
  // above.
  s.document.active = 0;
  EXPECT_EQ(s.developable_raw_layer(), s.document.layers[1].id);
}

TEST(Session, NeutralDevelopmentMask) {
  rawmask::Local l;
  EXPECT_TRUE(rawmask::Local::is_neutral(l));
  // Negative zero equals zero as a number but has other bits, so the neutral check must compare
  // values and not bytes.
  l.values[3] = -0.0f;
  EXPECT_TRUE(rawmask::Local::is_neutral(l));
  // NaN must count as a change. It fails every ordered comparison, so a check written as "greater
  // or less than zero" would wrongly take it for neutral.
  for (float v : {0.5f, -3.0f, std::nanf("")}) {
    for (size_t k : {0, 14}) {
      rawmask::Local m;
      m.values[k] = v;
      EXPECT_FALSE(rawmask::Local::is_neutral(m)) << v << " at " << k;
    }
  }
}

TEST(Session, UndoRedoAndSavedState) {
  Session s = small_session({{1, 'p', {}}}, 0);
  s.undo();  // nothing to undo: no snapshot, no change
  s.redo();
  EXPECT_EQ(s.history.state_id, 0u);
  EXPECT_TRUE(s.history.redo.empty());

  // The snapshot is taken before the layer is added, so the step holds the one-layer document that
  // undo returns to.
  s.history.push("Nueva capa", s.snapshot());
  s.document.add_layer("new", RasterRgba16::filled_rgba16(64, 64, {}));
  s.sync_reduced();
  uint64_t edited = s.history.state_id;
  EXPECT_EQ(edited, 1u);
  // The caller passes the number of the state that was written, here 1, and saved_state takes it.
  s.mark_saved(edited, "/tmp/doc.psd");
  EXPECT_FALSE(s.has_unsaved_changes());

  // Undo goes back to state 0 while the file holds state 1, so the document is unsaved again. The
  // reduced copy must lose the layer too.
  s.undo();
  EXPECT_EQ(s.history.state_id, 0u);
  EXPECT_EQ(s.document.layers.size(), 1u);
  EXPECT_EQ(s.reduced.document.layers.size(), 1u);
  EXPECT_TRUE(s.has_unsaved_changes());
  ASSERT_EQ(s.history.redo.size(), 1u);
  EXPECT_EQ(s.history.redo.back().label, "Nueva capa");  // keeps the language it was pushed in

  // Redo returns to the same number, 1, and not to a new one; that is how the session recognises
  // the state already on disk.
  s.redo();
  EXPECT_EQ(s.history.state_id, edited);
  EXPECT_EQ(s.document.layers.size(), 2u);
  EXPECT_FALSE(s.has_unsaved_changes());  // saved before the undo, saved again
  EXPECT_EQ(s.history.undo.back().label, "Nueva capa");

  // Pushing after an undo empties the redo list.
  s.undo();
  s.history.push("other", s.snapshot());
  EXPECT_TRUE(s.history.redo.empty());
}

TEST(Session, RestoreBringsBackSnapshotState) {
  Session s = small_session({{1, 'p', {}}}, 0);
  Shape r;
  r.v = Shape::Rect{0, 0, 10, 10};
  s.set_selection(r);
  s.paint_target = 1;
  s.psd_16bit = true;
  s.paths.push_back(Path{{PathKnot{}}, true});
  Snapshot snap = s.snapshot();
  // All that the snapshot recorded is overwritten, and the two change flags are lowered, so that
  // what is checked below can only come from restore.
  s.set_selection(std::nullopt);
  s.paint_target = 0;
  s.psd_16bit.reset();
  s.paths.clear();
  s.view_changed = s.panels_changed = false;
  s.restore(std::move(snap));
  // The selection outline comes back together with its full-size and reduced masks. Pixel (5, 5)
  // lies inside the 10 x 10 rectangle, so its mask value is full.
  ASSERT_TRUE(s.selection && s.selection_mask && s.reduced.selection_mask);
  EXPECT_EQ(s.selection_mask->pixel_at(5, 5), 65535);
  EXPECT_EQ(s.paint_target, 1);
  EXPECT_EQ(s.psd_16bit, std::optional<bool>(true));
  EXPECT_EQ(s.paths.size(), 1u);
  EXPECT_TRUE(s.view_changed && s.panels_changed);
}

TEST(Session, RestoreStrippedRawPixels) {
  // An undo step doesn't keep the pixels of such a raw layer, because they can be developed again
  // from the source. The two blocks show what restore puts in their place.
  auto make = [] {
    Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(64, 64, Rgba16{9, 9, 9, 65535}), "RAW");
    d.layers[0].raw = RawLayer{};
    auto src = std::make_shared<RawSource>();
    src->path = "/p/x.dng";
    d.layers[0].raw->source = src;
    return Session(std::move(d), "x");
  };
  // Same source and size, developed: the current pixels show at once.
  {
    Session s = make();
    s.history.push("exposure", s.snapshot());
    EXPECT_EQ(s.history.undo[0].snapshot.document.layers[0].raw->developed_key, DEVELOPED_KEY_STRIPPED);
    s.document.layers[0].raw->develop.exposure = 1;
    s.document.layers[0].kind = RasterRgba16::filled_rgba16(64, 64, Rgba16{7, 7, 7, 65535});
    uint64_t current_key = 1234;
    // The key goes with the pixels, not with the settings. After the undo, exposure is 0 again
    // while the pixels and key 1234 stay, which leaves a mismatch that tells the pixels are out of
    // date.
    s.document.layers[0].raw->developed_key = current_key;
    s.undo();
    EXPECT_EQ(s.document.layers[0].pixels()->pixel_at(0, 0), (Rgba16{7, 7, 7, 65535}));
    EXPECT_EQ(s.document.layers[0].raw->developed_key, current_key);
    EXPECT_EQ(s.document.layers[0].raw->develop.exposure, 0);
  }
  // Resized since: developed again (key 0), grey placeholder until then.
  {
    Session s = make();
    s.history.push("size", s.snapshot());
    // The step describes a 64 x 64 layer and the current pixels are 32 x 32, so they can't stand
    // in for it.
    s.document.layers[0].kind = RasterRgba16::filled_rgba16(32, 32, Rgba16{7, 7, 7, 65535});
    s.undo();
    EXPECT_EQ(s.document.layers[0].raw->developed_key, 0u);
    EXPECT_EQ(s.document.layers[0].pixels()->pixel_at(0, 0), (Rgba16{32768, 32768, 32768, 65535}));
  }
}

TEST(Session, MarkSavedAndRecovery) {
  Session s = small_session({{1, 'p', {}}}, 0);
  s.save.recovery_path = "/rec/1.psd";
  s.save.recovery_parts = PsdParts{};
  s.history.push("a", s.snapshot());
  // This is state 1; the next push makes the current state 2, as when the user goes on editing
  // during a save.
  uint64_t at_start = s.history.state_id;
  s.history.push("b", s.snapshot());  // edited while the save ran
  // State 1 is recorded as saved, but state 2 exists nowhere on disk, so the recovery file is kept
  // and no path is returned.
  EXPECT_FALSE(s.mark_saved(at_start, "/out/file.psd"));
  EXPECT_EQ(s.save.saved_state, at_start);
  EXPECT_EQ(s.name, "file.psd");
  EXPECT_TRUE(s.save.recovery_path && s.save.recovery_parts);
  EXPECT_EQ(s.save.recovery_state, NO_STATE);
  EXPECT_TRUE(s.has_unsaved_changes());

  // Now the saved state is the current one. The session forgets its recovery file and hands the
  // path to the caller.
  auto removed = s.mark_saved(s.history.state_id, "/out/file.psd");
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, std::filesystem::path("/rec/1.psd"));
  EXPECT_FALSE(s.save.recovery_path || s.save.recovery_parts);
  EXPECT_EQ(s.save.recovery_state, s.history.state_id);
  ASSERT_TRUE(s.save.last_saved_path);
  EXPECT_EQ(s.save.last_saved_path->path, std::filesystem::path("/out/file.psd"));
}

TEST(Session, TileBytesCountsEachTileOnce) {
  // The red value follows x, so the two tiles across 512 columns differ and can't be counted as
  // one.
  Document d = Document::new_with_layer(
      from_fn<Rgba16>(512, 256, Rgba16{}, [](uint64_t x, uint64_t) { return Rgba16{uint16_t(x), 0, 0, 1}; }), "L");
  d.layers[0].mask = RasterU16::new_constant_plane(512, 256, 65535);
  Session s(std::move(d), "x");  // scale 1: the reduced copy shares every tile
  std::unordered_set<uint64_t> seen;
  // Tiles are counted for the document first, then the reduced copy, then the history. A tile
  // already in the set adds nothing, so shared memory is charged to the first holder.
  auto [doc, red, hist] = s.tile_bytes(seen);
  EXPECT_EQ(doc, 2 * RGBA16_TILE_BYTES + PLANE_TILE_BYTES);  // the mask's two slots share one tile
  EXPECT_EQ(red, 0u);
  EXPECT_EQ(hist, 0u);

  s.history.push("paint", s.snapshot());
  // Writing one pixel gives the document its own copy of that tile. The old tile lives on in the
  // reduced copy and in the undo step.
  s.document.layers[0].pixels()->pixel_mut(0, 0) = Rgba16{1, 1, 1, 1};
  std::unordered_set<uint64_t> again;
  auto [doc2, red2, hist2] = s.tile_bytes(again);
  EXPECT_EQ(doc2, 2 * RGBA16_TILE_BYTES + PLANE_TILE_BYTES);
  EXPECT_EQ(red2, RGBA16_TILE_BYTES);  // the not yet updated reduced copy still holds the old tile
  EXPECT_EQ(hist2, 0u);                // which the step shares
  s.sync_reduced();
  std::unordered_set<uint64_t> synced;
  auto [doc3, red3, hist3] = s.tile_bytes(synced);
  EXPECT_EQ(doc3, 2 * RGBA16_TILE_BYTES + PLANE_TILE_BYTES);
  EXPECT_EQ(red3, 0u);
  EXPECT_EQ(hist3, RGBA16_TILE_BYTES);  // only the step holds the old tile now
  // This set dates from before the sync, yet it still covers everything, because the sync only
  // shared existing tiles and made none.
  std::unordered_set<uint64_t> none = again;
  auto [d3, r3, h3] = s.tile_bytes(none);  // a set that saw everything counts nothing
  EXPECT_EQ(d3 + r3 + h3, 0u);
}

TEST(Session, DuplicateRawAsBlackAndWhite) {
  Session s = opened_raw_photo();
  s.duplicate_raw_as_bw("B&W");
  ASSERT_EQ(s.document.layers.size(), 2u);
  const Layer& copy = s.document.layers[1];
  EXPECT_EQ(copy.name, "RAW B&W");
  ASSERT_TRUE(copy.raw && copy.raw->develop.bw);
  EXPECT_EQ(static_cast<int>(copy.raw->develop.bw->filter), 1);
  EXPECT_EQ(copy.raw->develop.bw->toning_reach, 50.0f);
  EXPECT_FALSE(s.document.layers[0].raw->develop.bw);
  s.duplicate_raw_as_bw("B&W");  // already black and white: nothing happens
  EXPECT_EQ(s.document.layers.size(), 2u);
}

TEST(Session, ImportLayersBringsTheReducedCopyUpToDate) {
  Session s = small_session({{1, 'p', {}}}, 0);
  Document other = doc_test::tree({{1, 'p', {}}, {2, 'a', {}}}, 64, 64);
  s.view_changed = s.panels_changed = false;
  // No sync_reduced follows: import_layers has to add the layer to the reduced copy itself.
  s.import_layers({other.layers[1]}, other.mode, other.space);
  EXPECT_EQ(doc_test::ids(s.document), (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(doc_test::ids(s.reduced.document), (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(s.paint_target, 1);  // an adjustment layer paints into its mask
  EXPECT_TRUE(s.view_changed && s.panels_changed);
}

TEST(Session, PastedDevelopmentSettings) {
  Develop copied;
  copied.exposure = 1.5f;
  copied.temperature = 7000;
  // The preset carries the tone group alone, so exposure is pasted and the temperature of 7000
  // stays behind.
  const PresetFile tone = make_develop_preset("copy", copied, {PresetGroup::Tone});

  // No developable layer: nothing is pushed and nothing changes.
  Session plain = small_session({{1, 'p', {}}, {2, 'p', {}}}, 1);
  plain.view_changed = plain.panels_changed = false;
  EXPECT_FALSE(plain.apply_develop_to_raw_layers(tone, "h.develop.paste"));
  EXPECT_TRUE(plain.history.undo.empty());
  EXPECT_EQ(plain.history.state_id, 0u);
  EXPECT_FALSE(plain.view_changed || plain.panels_changed);

  // Bottom layer in scan mode, middle layer raw, top layer plain and active: the middle layer takes the paste.
  Document d = doc_test::tree({{1, 'p', {}}, {2, 'p', {}}, {3, 'p', {}}}, 64, 64);
  d.layers[0].raw = RawLayer{};
  d.layers[0].raw->scan_mode = 1;
  d.layers[1].raw = RawLayer{};
  d.layers[1].raw->develop.contrast = 25;
  d.active = 2;
  Session s(std::move(d), "doc");
  // Both keys are read before the paste, to show afterwards that it changed the settings and left
  // the pixels' keys alone.
  const uint64_t old_key = s.document.layers[1].raw->developed_key;
  const uint64_t old_reduced_key = s.reduced.document.layers[1].raw->developed_key;
  s.view_changed = s.panels_changed = false;
  ASSERT_TRUE(s.apply_develop_to_raw_layers(tone, "h.develop.paste"));
  ASSERT_EQ(s.history.undo.size(), 1u);
  EXPECT_EQ(s.history.undo[0].label, "h.develop.paste");
  EXPECT_EQ(s.history.undo[0].snapshot.document.layers[1].raw->develop.exposure, 0.0f);
  EXPECT_TRUE(s.view_changed && s.panels_changed);
  // Both documents must take the same settings. Contrast falls from 25 to 0 because the copied
  // tone group holds its default, and the scan layer below keeps its own.
  for (const Document* doc : {&s.document, &s.reduced.document}) {
    const Develop& got = doc->layers[1].raw->develop;
    EXPECT_EQ(got.exposure, 1.5f);
    EXPECT_EQ(got.contrast, 0.0f) << "the whole tone group comes over";
    EXPECT_EQ(got.temperature, 0.0f) << "balance was not copied";
    EXPECT_EQ(doc->layers[0].raw->develop, Develop{});
  }
  // The pixels are not brought up to date here: both keys now differ from the new development's.
  EXPECT_EQ(s.document.layers[1].raw->developed_key, old_key);
  EXPECT_EQ(s.reduced.document.layers[1].raw->developed_key, old_reduced_key);
  EXPECT_NE(old_key, develop_key(*s.document.layers[1].raw, s.document.mode, s.document.space, 64, 64));
  s.undo();
  EXPECT_EQ(s.document.layers[1].raw->develop.exposure, 0.0f);
  EXPECT_EQ(s.document.layers[1].raw->develop.contrast, 25.0f);

  // An active raw layer takes it before lower ones.
  s.document.layers[2].raw = RawLayer{};
  // A direct edit of the document doesn't reach the reduced copy, so the raw part is added there
  // by hand.
  s.reduced.document.layers[2].raw = RawLayer{};
  ASSERT_TRUE(s.apply_develop_to_raw_layers(tone, "h.develop.paste"));
  EXPECT_EQ(s.document.layers[2].raw->develop.exposure, 1.5f);
  EXPECT_EQ(s.reduced.document.layers[2].raw->develop.exposure, 1.5f);
  EXPECT_EQ(s.document.layers[1].raw->develop.exposure, 0.0f);
  // An editing preset changes no settings, yet the paste is still one undo step.
  const size_t steps = s.history.undo.size();
  // The text asks for exposure 3, but an Edit preset is not applied as settings, so 1.5 stays
  // while the call still returns true.
  PresetFile edit{"e", {PresetGroup::Light}, "exposure=3\n", PresetKind::Edit};
  EXPECT_TRUE(s.apply_develop_to_raw_layers(edit, "h.develop.paste"));
  EXPECT_EQ(s.history.undo.size(), steps + 1);
  EXPECT_EQ(s.document.layers[2].raw->develop.exposure, 1.5f);
}

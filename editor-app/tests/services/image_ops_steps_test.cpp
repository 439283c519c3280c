// The image-wide commands as undo steps of a session, run as the program runs them: one step each that undo and
// redo restore exactly, tiles left shared where nothing changed, and a stopped operation that leaves the
// document and its history as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <unordered_set>

#include "document/image_edit.h"
#include "kit/i18n.h"
#include "op_test_host.h"
#include "services/image_ops.h"
#include "support/cpu_compositor.h"
#include "support/document_state.h"
#include "support/layered_document.h"

namespace {

using doc_test::code;
using doc_test::state_of;
using doc_test::layered;

// A document over four million pixels, so that its operations run in the background where they can be stopped.
Document large() {
  // The size makes 4,002,000 pixels, just over the limit, and the sides differ by one pixel so
  // that a quarter turn shows in the width.
  Document d = Document::new_with_layer(from_fn<Rgba16>(2000, 2001, Rgba16{}, code), "p");
  // The mask and the extra channel give each operation planes to handle beyond the layer's own
  // pixels.
  d.layers[0].mask = RasterU16::new_constant_plane(2000, 2001, 700);
  d.channels.push_back(Channel{"alpha", RasterU16::new_constant_plane(2000, 2001, 300)});
  return d;
}

PerspectiveSettings tilted(float vertical, float rotate) {
  PerspectiveSettings p;
  p.params.vertical = vertical;
  p.params.rotate = rotate;
  return p;
}

// A session with the host and the slot its operations need. The host keeps the session and s only
// refers to it, so host has to be declared before s: members are built in the order of their
// declaration, and the constructor calls host.add to get s.
struct Steps {
  FakeOpHost host;
  BackgroundOp slot;
  Session& s;
  explicit Steps(Document d) : s(host.add(std::move(d))) {}
  void run(ImageOpSpec spec) { run_image_operation(host, slot, &s, std::move(spec)); }
};

// Each case takes the state before, runs one operation, and compares whole states after undo and
// after redo. A closing undo hands the next case the same document, so the cases do not build on
// each other and their order does not matter.
TEST(ImageOpSteps, EachOperationIsOneStepThatUndoAndRedoRestoreExactly) {
  Steps t(layered());
  Session& s = t.s;
  // The flatten case captures this by reference, so it has to live as long as the table.
  const DocumentCompositor cpu = doc_test::cpu_compositor();
  using Make = std::function<ImageOpSpec(const Document&)>;
  // The table holds makers and not finished specs, because a spec is made from the document as it
  // stands when its case runs. The crops and the perspective can refuse and give nothing; their
  // arguments here are ones that must give a spec, which is why the result is dereferenced at
  // once.
  const struct {
    const char* what;
    Make make;
  } cases[] = {
      {"flip across", [](const Document& d) { return image_ops::flip(d, true); }},
      {"flip up-down", [](const Document& d) { return image_ops::flip(d, false); }},
      {"turn right", [](const Document& d) { return image_ops::rotate(d, 1); }},
      {"turn left", [](const Document& d) { return image_ops::rotate(d, -1); }},
      {"half turn", [](const Document& d) { return image_ops::rotate(d, 2); }},
      {"crop", [](const Document& d) { return *image_ops::crop_to_rect(d, PixelRect{10, 20, 400, 280}); }},
      {"image size", [](const Document& d) { return image_ops::resize_image(d, 300, 150); }},
      {"canvas size",
       [](const Document&) { return image_ops::resize_canvas(700, 300, 50, 0, CanvasFill{true, {1, 1, 1, 1}}, "Canvas"); }},
      {"flatten", [&](const Document&) { return image_ops::flatten("Background", cpu); }},
      {"8 bits", [](const Document&) { return image_ops::reduce_to_8_bits(); }},
      {"to CMYK", [](const Document& d) {
         return image_ops::convert_mode(Mode::Cmyk, "cmd.mode.cmyk", d.mode_change_alters_adjustments(Mode::Cmyk));
       }},
      {"to Lab", [](const Document& d) {
         return image_ops::convert_mode(Mode::Lab, "cmd.mode.lab", d.mode_change_alters_adjustments(Mode::Lab));
       }},
      {"profile", [](const Document&) { return image_ops::convert_profile(Space::ProPhoto, 1); }},
      {"rotated crop",
       [](const Document& d) { return *image_ops::crop_to_frame(d, GeomOp::CropRect{300, 150, 400, 200, 0.2f}); }},
      {"perspective", [](const Document& d) { return *image_ops::perspective(d, tilted(30, 2)); }},
  };
  // The layer flip is a step of its own beside them.
  {
    const auto before = state_of(s.document);
    ASSERT_EQ(edits::flip_layer(s, true).status, edits::OpStatus::Done);
    const auto after = state_of(s.document);
    s.undo();
    EXPECT_EQ(state_of(s.document), before);
    s.redo();
    EXPECT_EQ(state_of(s.document), after);
    s.undo();
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = state_of(s.document);
    const size_t steps = s.history.undo.size();
    t.run(c.make(s.document));
    EXPECT_FALSE(t.slot.filled()) << "a small document runs inline";
    ASSERT_EQ(s.history.undo.size(), steps + 1) << "one undo step";
    const auto after = state_of(s.document);
    // Without this an operation that did nothing would pass the undo and redo checks below.
    EXPECT_NE(after, before);
    s.undo();
    EXPECT_EQ(state_of(s.document), before);
    s.redo();
    EXPECT_EQ(state_of(s.document), after);
    s.undo();
  }
  EXPECT_TRUE(s.history.undo.empty());
  // A half turn appends two clockwise edits and keeps the size.
  t.run(image_ops::rotate(s.document, 2));
  // The layered document is 600 wide and stays so. The raw layer records the half turn as two
  // quarter turns, not as an edit of its own kind.
  EXPECT_EQ(s.document.width, 600u);
  EXPECT_EQ(s.document.layers[1].raw->geometry, (std::vector<GeomOp>{GeomOp::rotate(true), GeomOp::rotate(true)}));
}

TEST(ImageOpSteps, UntouchedTilesStaySharedWithTheStepBefore) {
  // A document already at 8-bit precision: the reduction changes no tile, so the step costs no bytes.
  Document d = layered();
  // Reduced before the session exists, so this first reduction is not in the history and the one
  // run below finds nothing left to round.
  d.reduce_to_8_bits();
  Steps t(std::move(d));
  Session& s = t.s;
  // Every measurement starts with an empty set of its own. The document's tiles and the history's
  // are counted through the same set, so a tile that both hold adds to the document's bytes and
  // not to the history's.
  std::unordered_set<uint64_t> seen0;
  auto [doc0, red0, hist0] = s.tile_bytes(seen0);
  t.run(image_ops::reduce_to_8_bits());
  ASSERT_EQ(s.history.undo.size(), 1u);
  std::unordered_set<uint64_t> seen1;
  auto [doc1, red1, hist1] = s.tile_bytes(seen1);
  EXPECT_EQ(doc1, doc0);
  EXPECT_EQ(hist1, 0u) << "the step shares every tile with the document";
  // The step still has an effect: the session now records 8 bits as its depth, although no tile
  // changed.
  EXPECT_EQ(s.psd_16bit, std::optional<bool>(false));
  // A mode change to RGB in the same mode changes no layer either.
  t.run(image_ops::convert_mode(Mode::Rgb, "cmd.mode.rgb", false));
  std::unordered_set<uint64_t> seen2;
  auto [doc2, red2, hist2] = s.tile_bytes(seen2);
  EXPECT_EQ(doc2 + hist2, doc0) << "memory over distinct tiles does not double";
  // A quarter turn makes all-new tiles: the step holds the old ones.
  t.run(image_ops::rotate(s.document, 1));
  // The tiles from before the turn are now held by the history alone, so they count there.
  std::unordered_set<uint64_t> seen3;
  auto [doc3, red3, hist3] = s.tile_bytes(seen3);
  EXPECT_GT(hist3, 0u);
}

// The step is pushed when the operation starts and has to be taken out again when it is stopped.
// Each case has its own host, slot and gate, so nothing of a stopped job reaches the next one. The
// gate's spawner keeps the job in the test's hands: Stop is pressed first, the job is then waited
// for, and only the last poll lets the slot take in how it ended.
TEST(ImageOpSteps, AStoppedOperationLeavesTheDocumentAndKeepsNoStep) {
  const DocumentCompositor cpu = doc_test::cpu_compositor();
  using Make = std::function<ImageOpSpec(const Document&)>;
  const struct {
    const char* what;
    Make make;
  } cases[] = {
      {"turn", [](const Document& d) { return image_ops::rotate(d, 1); }},
      {"to Lab", [](const Document&) { return image_ops::convert_mode(Mode::Lab, "cmd.mode.lab", false); }},
      {"8 bits", [](const Document&) { return image_ops::reduce_to_8_bits(); }},
      {"flatten", [&](const Document&) { return image_ops::flatten("Background", cpu); }},
      {"image size", [](const Document& d) { return image_ops::resize_image(d, 1000, 1000); }},
      {"rotated crop",
       [](const Document& d) { return *image_ops::crop_to_frame(d, GeomOp::CropRect{300, 260, 200, 100, 0.1f}); }},
      {"perspective", [](const Document& d) { return *image_ops::perspective(d, tilted(20, 0)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeOpHost host;
    BackgroundOp slot;
    GatedSpawner gate;
    Session& s = host.add(large());
    // An older step makes the history non-empty, so the comparison also shows that stopping
    // removes the operation's own step and no other.
    s.history.push("earlier", s.snapshot());
    const auto before = identities(s);
    run_image_operation(host, slot, &s, c.make(s.document), gate.spawner());
    ASSERT_TRUE(slot.filled()) << "a large document runs in the background";
    slot.poll(host, 10.0);
    ASSERT_TRUE(slot.panel_step(host, 10.3, true, false)) << "Stop";
    gate.wait_finished();
    slot.poll(host, 11.0);
    EXPECT_EQ(identities(s), before) << "the pushed step is gone and the document never changed";
    // The depth is part of what a finished reduction to 8 bits sets, so a stopped one must leave
    // it unset.
    EXPECT_EQ(s.psd_16bit, std::nullopt);
  }
  // One that runs to the end changes the document.
  FakeOpHost host;
  BackgroundOp slot;
  // The same document without a gate, as a counterpart: it shows that the unchanged documents
  // above come from the stop and not from operations that never work at this size.
  Session& s = host.add(large());
  run_image_operation(host, slot, &s, image_ops::rotate(s.document, 1));
  double now = 0;
  ASSERT_TRUE(poll_until_done(slot, host, now));
  // The old height of 2001 has become the width.
  EXPECT_EQ(s.document.width, 2001u);
  EXPECT_EQ(s.history.undo.size(), 1u);
}

TEST(ImageOpSteps, ARotatedCropSkipsAWholeFrameAndPathsFollowTheFrame) {
  Steps t(Document::new_with_layer(from_fn<Rgba16>(300, 280, Rgba16{}, code), "a"));
  Session& s = t.s;
  // The anchor lies 10 px right of (100, 100) and both handles lie on that point, which is the
  // centre of the turned frame below.
  s.paths.push_back(Path{{PathKnot{{110, 100}, {100, 100}, {100, 100}}}, false});
  const auto before = state_of(s.document);
  // The frame is given by its centre and size. Its edges are at 0.05 and 300.35 across and at 0.2
  // and 280 down, each less than half a pixel from the edges of the 300 x 280 image.
  EXPECT_FALSE(image_ops::crop_to_frame(s.document, GeomOp::CropRect{150.2f, 140.1f, 300.3f, 279.8f, 0.0f}))
      << "a frame that snaps to the whole image pushes no step";
  // A quarter turn about (100, 100): a point 10 px right of the centre ends 10 px above the output's centre.
  auto turned = image_ops::crop_to_frame(s.document, GeomOp::CropRect{100, 100, 50, 60, std::numbers::pi_v<float> / 2});
  ASSERT_TRUE(turned);
  t.run(std::move(*turned));
  ASSERT_EQ(s.history.undo.size(), 1u);
  EXPECT_EQ(s.history.undo.back().label, i18n::tr(t.host.language(), "h.crop"));
  EXPECT_EQ(s.document.width, 50u);
  EXPECT_EQ(s.document.height, 60u);
  // The output is 50 x 60, so its centre is (25, 30). The anchor ends at (25, 30 - 10) = (25, 20),
  // and the handle that lay on the frame's centre ends on the output's centre at y = 30.
  EXPECT_NEAR(s.paths[0].knots[0].anchor[0], 25.0f, 1e-4);
  EXPECT_NEAR(s.paths[0].knots[0].anchor[1], 20.0f, 1e-4);
  EXPECT_NEAR(s.paths[0].knots[0].handle_in[1], 30.0f, 1e-4);
  s.undo();
  EXPECT_EQ(state_of(s.document), before);
}

TEST(ImageOpSteps, PerspectiveStepsMovePathsAndRefuseASingularCorrection) {
  Steps t(layered());
  Session& s = t.s;
  s.paths.push_back(Path{{PathKnot{{300, 100}, {290, 100}, {310, 100}}}, false});
  // A copy, because the operations below move the session's own paths.
  const std::vector<Path> paths = s.paths;
  PerspectiveSettings singular;
  // A correction that is not a number cannot be inverted, so perspective gives no spec and there
  // is nothing to run.
  singular.params.upright = {std::nan(""), 0, 0};
  EXPECT_FALSE(image_ops::perspective(s.document, singular)) << "refused before a step is pushed";
  t.run(*image_ops::perspective(s.document, tilted(60, 10)));
  EXPECT_EQ(s.history.undo.back().label, i18n::tr(t.host.language(), "h.perspective"));
  EXPECT_GT(std::abs(s.paths[0].knots[0].anchor[1] - paths[0].knots[0].anchor[1]), 1.0f) << "paths follow the warp";
  // Neutral settings take the correction back, and the paths with it.
  t.run(*image_ops::perspective(s.document, PerspectiveSettings{}));
  // This is a second step, not an undo of the first. The paths come back only because the new
  // settings replace the earlier correction; neutral settings applied on top of the warped result
  // would have left them where they were.
  EXPECT_EQ(s.history.undo.size(), 2u);
  EXPECT_EQ(s.document.cache, nullptr);
  EXPECT_NEAR(s.paths[0].knots[0].anchor[0], paths[0].knots[0].anchor[0], 1e-3);
  EXPECT_NEAR(s.paths[0].knots[0].anchor[1], paths[0].knots[0].anchor[1], 1e-3);
  EXPECT_NEAR(s.paths[0].knots[0].handle_out[0], paths[0].knots[0].handle_out[0], 1e-3);

  // In the background: a stopped second correction keeps the first one's pixels, cache and steps.
  FakeOpHost host;
  BackgroundOp slot;
  Session& big = host.add(large());
  const auto initial = identities(big);
  run_image_operation(host, slot, &big, *image_ops::perspective(big.document, tilted(20, 0)));
  double now = 0;
  ASSERT_TRUE(poll_until_done(slot, host, now));
  // Holding the pointer lets the check after the stop compare the cache itself, not just whether
  // there is one.
  const auto cache = big.document.cache;
  ASSERT_TRUE(cache);
  const auto corrected = identities(big);
  GatedSpawner gate;
  // The second correction starts from a document that already has a cache, so stopping it must
  // bring back the corrected state and not the initial one.
  run_image_operation(host, slot, &big, *image_ops::perspective(big.document, tilted(-10, 2)), gate.spawner());
  ASSERT_TRUE(slot.filled());
  slot.poll(host, now + 1.0);
  ASSERT_TRUE(slot.panel_step(host, now + 1.3, true, false)) << "Stop";
  gate.wait_finished();
  slot.poll(host, now + 2.0);
  EXPECT_EQ(identities(big), corrected);
  EXPECT_EQ(big.document.cache, cache);
  EXPECT_EQ(big.history.undo.size(), 1u);
  // Undoing the remaining step also takes the cache away, since the document had none before its
  // first correction.
  big.undo();
  EXPECT_EQ(identities(big), initial);
  EXPECT_EQ(big.document.cache, nullptr);
}

TEST(ImageOpSteps, AModeChangeConvertsEveryLayerAndSharesWhatItLeaves) {
  Document d = layered();
  d.layers[1].k_plane.reset();
  // The middle point lifts 0.5 to 0.7, so this curve is no longer a straight line and a change to
  // gray has something to alter. A change to RGB alters nothing, as the document is already in
  // that mode.
  d.layers[2].adjustments()->curves.curves[1] = Curve::set_points({{0, 0}, {0.5f, 0.7f}, {1, 1}});
  EXPECT_TRUE(d.mode_change_alters_adjustments(Mode::Gray));
  EXPECT_FALSE(d.mode_change_alters_adjustments(Mode::Rgb));
  Steps t(std::move(d));
  Session& s = t.s;
  t.run(image_ops::convert_mode(Mode::Cmyk, "cmd.mode.cmyk", s.document.mode_change_alters_adjustments(Mode::Cmyk)));
  EXPECT_EQ(s.document.mode, Mode::Cmyk);
  EXPECT_EQ(s.document.space, Space::Srgb) << "the space does not change";
  EXPECT_TRUE(s.document.layers[0].k_plane) << "pixel layers gain a K plane";
  ASSERT_EQ(s.history.undo.size(), 1u);
  // The extra channel is not converted: its plane has the same tiles as the one in the step's
  // snapshot.
  EXPECT_EQ(doc_test::tile_ids(s.document.channels[0].plane),
            doc_test::tile_ids(s.history.undo[0].snapshot.document.channels[0].plane));
  t.run(image_ops::convert_mode(Mode::Rgb, "cmd.mode.rgb", false));
  // The K plane that the change to CMYK added goes away on the way back.
  EXPECT_FALSE(s.document.layers[0].k_plane);
  EXPECT_EQ(t.host.mode_checks.size(), 2u) << "each mode change checks the tab's shown channel";
}

}  // namespace

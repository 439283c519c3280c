// The background operation slot and the image-wide commands built on it: inline up to 4,000,000 pixels, in
// the background above, the same result either way; Stop, a dying worker and a closed tab leave everything as
// it was.
#include "host/background_op.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "document/composite.h"
#include "services/image_ops.h"
#include "op_test_host.h"
#include "raster/raster.h"

namespace {

// Encodes the position in the colour, so a pixel that lands in the wrong place shows up as a wrong
// value: code(10, 20) is {70, 60, 30, 65535}. At the sizes used here x * 7 stays near 14,000, so
// the casts to uint16_t cut nothing off.
Rgba16 code(uint64_t x, uint64_t y) { return {uint16_t(x * 7), uint16_t(y * 3), uint16_t(x ^ y), 65535}; }

Document coded(uint64_t w, uint64_t h) {
  return Document::new_with_layer(from_fn<Rgba16>(w, h, Rgba16{}, code), "base");
}

// The sizes are compared first, because the loop reads b with coordinates bounded by a. Two
// rasters of different shape count as different without a pixel being read.
bool same_pixels(const RasterRgba16& a, const RasterRgba16& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (uint64_t y = 0; y < a.height; y += 1)
    for (uint64_t x = 0; x < a.width; x += 1)
      if (!(a.pixel_at(x, y) == b.pixel_at(x, y))) return false;
  return true;
}

// Anchor and handles share one point, so after a geometry operation each of them must land on the
// same mapped coordinates.
Path one_knot(float x, float y) {
  Path p;
  p.knots.push_back(PathKnot{{x, y}, {x, y}, {x, y}});
  return p;
}

TEST(BackgroundOp, InlineUpToFourMillionPixelsBackgroundAboveSameResult) {
  struct Case {
    uint64_t w, h;
    // The area decides, not the longer side: 2000 x 2000 is exactly 4,000,000 and stays inline,
    // 2000 x 2001 is 4,002,000 and does not, while 1 x 4,000,000 is still inline despite its
    // height.
    bool background;
  } cases[] = {{2000, 2000, false}, {2000, 2001, true}, {2001, 2000, true}, {1, 4'000'000, false}};
  for (const Case& c : cases) EXPECT_EQ(bgop::runs_in_background(c.w, c.h), c.background) << c.w << "x" << c.h;
  // 2^33 cut to 32 bits would be 0 and look like a tiny image, so the count has to be made in 64
  // bits.
  EXPECT_TRUE(bgop::runs_in_background(uint64_t(1) << 33, 1)) << "no wrap of the product";

  FakeOpHost host;
  BackgroundOp slot;
  Session& small = host.add(coded(2000, 2000));
  run_image_operation(host, slot, &small, image_ops::rotate(small.document, 1));
  EXPECT_FALSE(slot.filled()) << "2000 x 2000 runs inline";
  // A quarter turn of a square keeps its width, so this cannot tell whether the turn ran; the undo
  // step and its label below do.
  EXPECT_EQ(small.document.width, 2000u);
  EXPECT_EQ(small.history.undo.size(), 1u);
  EXPECT_EQ(small.history.undo.back().label, i18n::tr(i18n::ENGLISH, "cmd.rotate.cw"));

  // The same edit on 2000 x 2001, in the background and inline (forced by a copy run through the inline path).
  Session& big = host.add(coded(2000, 2001));
  big.paths.push_back(one_knot(10, 20));
  // Cloned before the operation starts, because the same turn is applied to this copy further down
  // and must begin from the unturned pixels.
  const Document original = big.document.clone();
  run_image_operation(host, slot, &big, image_ops::rotate(big.document, 1));
  ASSERT_TRUE(slot.filled()) << "2000 x 2001 goes to the operation thread";
  EXPECT_EQ(slot.label, i18n::tr(i18n::ENGLISH, "op.image"));
  EXPECT_EQ(big.document.width, 2000u) << "the tab is untouched until the result arrives";
  double now = 1.0;
  ASSERT_TRUE(poll_until_done(slot, host, now));
  EXPECT_EQ(big.document.width, 2001u);
  EXPECT_EQ(big.document.height, 2000u);
  // A clockwise turn takes (x, y) to (old height - y, x), so the knot at (10, 20) ends at (1981,
  // 10).
  EXPECT_EQ(big.paths[0].knots[0].anchor[0], 2001.0f - 20.0f);
  EXPECT_EQ(big.paths[0].knots[0].anchor[1], 10.0f);
  EXPECT_EQ(big.reduced.document.active, big.document.active);
  EXPECT_TRUE(host.fit);
  EXPECT_TRUE(host.shown.empty());

  // Calling apply directly on a clone uses neither slot nor thread, which gives the reference
  // picture for the background result.
  Document inline_result = original.clone();
  ASSERT_TRUE(image_ops::rotate(original, 1).apply(inline_result));
  EXPECT_TRUE(same_pixels(*big.document.layers[0].pixels(), *inline_result.layers[0].pixels()));
}

TEST(BackgroundOp, StopOnlyOnceThePanelShowsAndLeavesEverythingAsBefore) {
  FakeOpHost host;
  BackgroundOp slot;
  GatedSpawner gate;
  Session& s = host.add(coded(2000, 2001));
  // Taken before the operation pushes its undo step, so equality after Stop also proves that this
  // step was removed.
  const auto before = identities(s);
  const Document kept = s.document.clone();
  run_image_operation(host, slot, &s, image_ops::flip(s.document, true), gate.spawner());
  // State 0 means started but not yet polled. The first poll moves it to 1 and sets started_at to
  // that frame's time, from which the panel's delay is counted.
  ASSERT_EQ(slot.state, 0);
  // In the frame it starts the panel stays hidden, whatever an earlier operation left in started_at.
  slot.started_at = -100.0;
  EXPECT_FALSE(slot.panel_shown(10.0));
  slot.poll(host, 10.0);
  EXPECT_EQ(slot.state, 1);
  EXPECT_EQ(slot.started_at, 10.0);
  EXPECT_EQ(host.repaints.back(), bgop::POLL_REPAINT);

  EXPECT_TRUE(slot.refuse_quit(host));
  EXPECT_EQ(host.shown, (std::vector<std::pair<std::string, bool>>{{std::string(i18n::tr(i18n::ENGLISH, "op.quit.wait")), false}}));
  // Emptied here so that the later check for no toast sees just what Stop itself might add.
  host.shown.clear();
  EXPECT_TRUE(slot.filled()) << "the operation goes on after a refused quit";
  // Exactly 0.25 seconds after started_at still counts as too early, even with both inputs set;
  // 10.26 is the first time tried here that is past the limit.
  EXPECT_FALSE(slot.panel_step(host, 10.25, true, true)) << "Stop and Escape do nothing in the first quarter second";
  EXPECT_EQ(host.repaints.back(), bgop::HIDDEN_PANEL_REPAINT);
  EXPECT_TRUE(slot.filled());
  EXPECT_TRUE(slot.panel_shown(10.26));
  // Stop empties the slot, so the test keeps its own shared owner of the job to read the cancelled
  // flag afterwards.
  const std::shared_ptr<Job> job = slot.job;
  EXPECT_TRUE(slot.panel_step(host, 10.26, false, true)) << "Escape stops like the button";
  EXPECT_FALSE(slot.filled());
  EXPECT_EQ(job->cancelled.load(), 1u);
  EXPECT_EQ(identities(s), before) << "the pushed step is gone and the document never changed";
  EXPECT_TRUE(host.shown.empty()) << "no toast after Stop";
  EXPECT_FALSE(slot.refuse_quit(host)) << "an empty slot lets the quit through";

  // The stopped work finishes; its result is never applied.
  gate.wait_finished();
  // The work has ended by now, so a result that could still get through would be applied by this
  // poll.
  slot.poll(host, 11.0);
  EXPECT_EQ(identities(s), before);
  EXPECT_TRUE(same_pixels(*s.document.layers[0].pixels(), *kept.layers[0].pixels()));
}

TEST(BackgroundOp, DyingWorkerRunsTheFailureCallbackAndSaysOpFailed) {
  const std::string failed(i18n::tr(i18n::ENGLISH, "op.failed"));
  struct Case {
    const char* what;
    bool thread_starts;
    bool throws;
  } cases[] = {{"throwing work", true, true}, {"thread that cannot start", false, false}};
  for (const Case& c : cases) {
    FakeOpHost host;
    BackgroundOp slot;
    Session& s = host.add(coded(300, 200));
    const auto before = identities(s);
    // Stands in for the undo step an operation pushes before it starts. The failure callback given
    // to start has to take it off again, which is why the identities were recorded before this
    // push.
    s.history.push("step", s.snapshot());
    // The spawner answers whether a thread was started. On false the body is dropped without
    // running, so the slot must learn of the failure from the return value alone.
    ThreadSpawner spawn = [&](const std::string& name, std::function<void()> body) {
      EXPECT_EQ(name, "operation");
      if (!c.thread_starts) return false;
      // The body itself has to catch what the work throws: an exception leaving the function of a
      // std::thread ends the whole process through std::terminate.
      std::thread(std::move(body)).detach();
      return true;
    };
    slot.start("label", [&]() -> ResultCallback {
      if (c.throws) throw std::runtime_error("out of memory");
      return {};
    }, discard_op_undo_step(s.id), spawn);
    double now = 0;
    ASSERT_TRUE(poll_until_done(slot, host, now)) << c.what;
    EXPECT_EQ(host.shown, (std::vector<std::pair<std::string, bool>>{{failed, true}})) << c.what;
    EXPECT_EQ(identities(s), before) << c.what;
  }
}

TEST(BackgroundOp, ResultCallbackRunsThenItsPendingToastsInOrder) {
  FakeOpHost host;
  BackgroundOp slot;
  std::vector<std::string> order;
  // The work returns a second function instead of touching the host itself; that callback is
  // handed the host once the result is collected.
  slot.start("label", [&]() -> ResultCallback {
    return [&](OpHost& h) {
      order.push_back("callback");
      EXPECT_FALSE(slot.filled()) << "the slot is emptied before the callback runs";
      h.pending_toasts().emplace_back("first", true);
      h.pending_toasts().emplace_back("second", false);
    };
  }, [&](OpHost&) { order.push_back("failure"); });
  double now = 0;
  ASSERT_TRUE(poll_until_done(slot, host, now));
  // Exactly one entry: a successful run must not call the failure callback as well.
  EXPECT_EQ(order, std::vector<std::string>{"callback"});
  EXPECT_EQ(host.shown, (std::vector<std::pair<std::string, bool>>{{"first", true}, {"second", false}}));
  EXPECT_TRUE(host.pending.empty());
}

TEST(BackgroundOp, ClosedTabDropsTheResultAndOnlyAsksForAFit) {
  FakeOpHost host;
  BackgroundOp slot;
  GatedSpawner gate;
  // This reference outlives the next add, because the host's list holds its sessions through
  // pointers and growing it does not move the sessions themselves.
  Session& other = host.add(coded(100, 100));
  const auto other_before = identities(other);
  host.add(coded(2000, 2001));
  run_image_operation(host, slot, host.sessions[1].get(), image_ops::rotate(host.sessions[1]->document, 2),
                      gate.spawner());
  // The session is destroyed before the gate opens, so neither the work nor its result may rely on
  // the pointer that was passed in.
  host.sessions.pop_back();  // the tab closes while the operation runs
  gate.release();
  double now = 0;
  ASSERT_TRUE(poll_until_done(slot, host, now));
  EXPECT_TRUE(host.fit);
  EXPECT_TRUE(host.shown.empty());
  // The result must not fall to the tab that is left, although that one is now the last in the
  // list.
  EXPECT_EQ(identities(other), other_before);
}

TEST(ImageOps, PathsMoveWithTheGeometryAndSelectionFollowsTheKind) {
  // 3000 x 2000 of one shared tile: cheap, and in the background.
  struct Case {
    const char* what;
    int turns;  // 0: horizontal flip twice
    // Expected places of the knot (10, 20) in 3000 x 2000: clockwise (2000 - 20, 10),
    // counter-clockwise (20, 3000 - 10), half turn (3000 - 10, 2000 - 20). Two flips take x from
    // 10 to 2990 and back.
    float x, y;
  } cases[] = {{"clockwise", 1, 1980, 10}, {"counter-clockwise", -1, 20, 2990}, {"half turn", 2, 2990, 1980},
               {"flip twice", 0, 10, 20}};
  for (const Case& c : cases) {
    FakeOpHost host;
    BackgroundOp slot;
    Session& s = host.add(Document::new_with_layer(RasterRgba16::filled_rgba16(3000, 2000, Rgba16{1, 2, 3, 4}), "b"));
    s.paths.push_back(one_knot(10, 20));
    s.set_selection(Shape{Shape::Rect{5, 5, 50, 50}});
    const int rounds = c.turns == 0 ? 2 : 1;
    double now = 0;
    for (int i = 0; i < rounds; ++i) {
      // Built anew in each round from the document as it is now, since the spec is moved into the
      // run and cannot be used twice.
      ImageOpSpec spec = c.turns == 0 ? image_ops::flip(s.document, true) : image_ops::rotate(s.document, c.turns);
      run_image_operation(host, slot, &s, std::move(spec));
      // The first flip has to land before the second starts, because both go through the same
      // slot.
      ASSERT_TRUE(poll_until_done(slot, host, now)) << c.what;
    }
    EXPECT_EQ(s.paths[0].knots[0].anchor[0], c.x) << c.what;
    EXPECT_EQ(s.paths[0].knots[0].anchor[1], c.y) << c.what;
    EXPECT_EQ(s.paths[0].knots[0].handle_out[0], c.x) << c.what;
    EXPECT_FALSE(s.selection) << c.what << ": geometry clears the selection";
    EXPECT_EQ(s.history.undo.size(), size_t(rounds)) << c.what;
  }
}

TEST(ImageOps, QuarterTurnsOfASmallImageMovePathsInline) {
  struct Case {
    int turns;
    // The same maps at 300 x 200: clockwise gives (200 - 20, 10), counter-clockwise (20, 300 -
    // 10). No poll follows, as an inline operation is complete when the call returns.
    float x, y;
  } cases[] = {{1, 180, 10}, {-1, 20, 290}};
  for (const Case& c : cases) {
    FakeOpHost host;
    BackgroundOp slot;
    Session& s = host.add(coded(300, 200));
    s.paths.push_back(one_knot(10, 20));
    run_image_operation(host, slot, &s, image_ops::rotate(s.document, c.turns));
    EXPECT_FALSE(slot.filled()) << "300 x 200 turns on the interface thread";
    EXPECT_EQ(s.document.width, 200u);
    EXPECT_EQ(s.paths[0].knots[0].anchor[0], c.x) << c.turns;
    EXPECT_EQ(s.paths[0].knots[0].anchor[1], c.y) << c.turns;
  }
}

TEST(ImageOps, ConversionsKeepSelectionAndPathsAndRunTheirFollowUps) {
  const std::string altered(i18n::tr(i18n::ENGLISH, "mode.adjust.changed"));
  // Both routes must give the same outcome: 300 x 200 runs inline and 2000 x 2001 in the
  // background. Polling an empty slot counts as done, so the steps below serve both.
  for (bool background : {false, true}) {
    FakeOpHost host;
    BackgroundOp slot;
    Session& s = host.add(coded(background ? 2000 : 300, background ? 2001 : 200));
    s.paths.push_back(one_knot(10, 20));
    s.set_selection(Shape{Shape::Rect{5, 5, 50, 50}});
    double now = 0;
    run_image_operation(host, slot, &s, image_ops::convert_mode(Mode::Gray, "cmd.mode.gray", true));
    ASSERT_TRUE(poll_until_done(slot, host, now));
    EXPECT_EQ(s.document.mode, Mode::Gray);
    EXPECT_EQ(s.reduced.document.mode, Mode::Gray);
    EXPECT_TRUE(s.selection);
    EXPECT_EQ(s.paths[0].knots[0].anchor[0], 10.0f);
    // One entry with this session's id: the mode check is asked for once per conversion, on either
    // route.
    EXPECT_EQ(host.mode_checks, std::vector<uint64_t>{s.id});
    EXPECT_EQ(host.shown, (std::vector<std::pair<std::string, bool>>{{altered, false}})) << background;

    // Set by hand so that the follow-up of the 8-bit reduction has something to clear.
    s.psd_16bit = true;
    run_image_operation(host, slot, &s, image_ops::reduce_to_8_bits());
    ASSERT_TRUE(poll_until_done(slot, host, now));
    EXPECT_EQ(s.psd_16bit, false);
    EXPECT_EQ(s.history.undo.size(), 2u);
  }
}

TEST(ImageOps, FailedFlattenTakesItsStepBackAndSaysTheGpuFailed) {
  const std::string gpu_failed(i18n::tr(i18n::ENGLISH, "op.gpu.failed"));
  // A compositor that fails on each call makes the GPU error repeatable, with no need of a real
  // device.
  DocumentCompositor broken = [](const Document&, size_t, size_t,
                                 std::optional<PixelRect>) -> gpu::Result<DocumentComposite> {
    return fail(gpu::GpuDevelopError::Failed);
  };
  struct Case {
    const char* what;
    bool background;
    bool tab_closes;  // while the flatten runs
  } cases[] = {{"inline", false, false}, {"in the background", true, false}, {"tab closed meanwhile", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeOpHost host;
    BackgroundOp slot;
    GatedSpawner gate;
    Session& s = host.add(coded(c.background ? 2000 : 300, c.background ? 2001 : 200));
    s.document.add_layer("top", RasterRgba16::filled_rgba16(s.document.width, s.document.height, Rgba16{}));
    // An undone edit leaves a redo step, which the flatten's push puts aside and taking its step back restores.
    s.history.push("edit", s.snapshot());
    // Changed after the snapshot was pushed, so undo has an earlier state to return to and leaves
    // one redo step.
    s.document.layers[1].opacity = 0.5f;
    s.undo();
    ASSERT_EQ(s.history.redo.size(), 1u);
    const auto before = identities(s);
    run_image_operation(host, slot, &s, image_ops::flatten("Background", broken), gate.spawner());
    // From here s refers to a destroyed session in this case, hence the guard around the checks on
    // it below.
    if (c.tab_closes) host.sessions.clear();
    gate.release();
    double now = 0;
    ASSERT_TRUE(poll_until_done(slot, host, now));
    if (!c.tab_closes) {
      EXPECT_EQ(identities(s), before);
      EXPECT_EQ(s.history.redo.size(), 1u);
      EXPECT_EQ(s.document.layers.size(), 2u);
    }
    // The error is told even when the tab is gone, unlike a successful result for a closed tab,
    // which is dropped without a toast.
    EXPECT_EQ(host.shown, (std::vector<std::pair<std::string, bool>>{{gpu_failed, true}}));
  }
}

TEST(ImageOps, CropToSelectionTakesItsPixelBoundsOrPushesNothing) {
  FakeOpHost host;
  BackgroundOp slot;
  Session& s = host.add(coded(300, 200));
  EXPECT_FALSE(image_ops::crop_to_selection(s)) << "no selection";
  s.set_selection(Shape{Shape::Rect{400, 10, 500, 20}});
  EXPECT_FALSE(image_ops::crop_to_selection(s)) << "a selection outside the document";
  // Fractional edges grow outwards to whole pixels: 10.5 becomes 10 and 60.2 becomes 61, so the
  // crop is 40 - 10 = 30 wide and 61 - 20 = 41 high.
  s.set_selection(Shape{Shape::Rect{10.5f, 20, 40, 60.2f}});
  s.paths.push_back(one_knot(15, 25));
  auto spec = image_ops::crop_to_selection(s);
  ASSERT_TRUE(spec);
  run_image_operation(host, slot, &s, std::move(*spec));
  EXPECT_EQ(s.document.width, 30u);
  EXPECT_EQ(s.document.height, 41u);
  // The new corner holds the old pixel (10, 20), and the knot at (15, 25) moves by the same offset
  // to (5, 5).
  EXPECT_EQ(s.document.layers[0].pixels()->pixel_at(0, 0), code(10, 20));
  EXPECT_EQ(s.paths[0].knots[0].anchor[0], 5.0f);
  EXPECT_EQ(s.paths[0].knots[0].anchor[1], 5.0f);
  EXPECT_EQ(s.history.undo.back().label, i18n::tr(i18n::ENGLISH, "h.crop"));
  EXPECT_FALSE(s.selection);
}

TEST(ImageOps, CropAndSizeAreLimitedBeforeTheirPointMaps) {
  const Document d = coded(10, 10);
  // A crop wholly outside the document has nothing to do; one past its edge keeps the part inside.
  EXPECT_FALSE(image_ops::crop_to_rect(d, PixelRect{20, 20, 30, 30}));
  auto crop = image_ops::crop_to_rect(d, PixelRect{5, 5, 50, 50});
  ASSERT_TRUE(crop);
  float x = 6, y = 6;
  // Maps in place through the references. The rectangle is cut to 5..10 on both axes, and its
  // origin is subtracted: 6 - 5 = 1.
  crop->map_point(x, y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(1.0f, 1.0f));
  // A width of 0 becomes 1, so paths scale with the pixels the document really gets.
  const ImageOpSpec size = image_ops::resize_image(d, 0, 20);
  // Set again because map_point overwrote both. From 10 x 10 to 1 x 20 the scales are 0.1 and 2,
  // giving (1, 20); an unlimited width of 0 would put x at 0.
  x = 10, y = 10;
  size.map_point(x, y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(1.0f, 20.0f));
}

TEST(ImageOps, NoActiveDocumentOnlyAsksForAFit) {
  FakeOpHost host;
  BackgroundOp slot;
  // A null session is allowed: the spec goes unused and the slot stays empty, but the view is
  // still asked to fit.
  run_image_operation(host, slot, nullptr, image_ops::rotate(Document{}, 1));
  EXPECT_TRUE(host.fit);
  EXPECT_FALSE(slot.filled());
}

}  // namespace

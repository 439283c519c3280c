// The liquify tool driven by recorded canvas gestures and by frames with chosen time steps: the mesh each
// stroke makes, the preview on the reduced copy, the pixels Apply leaves (the same with the shared pool and on
// one thread, inline and in the background operation), the stroke undo stack and its caps, Reset, Cancel, the
// full-resolution preview taken, skipped or awaited, bad input, and the commands allowed while it is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include <tbb/task_arena.h>

#include "child_checks.h"
#include "host/app_internal.h"
#include "kit/i18n.h"
#include "liquify/mesh_dab.h"
#include "raster/pool.h"
#include "tools/gesture_replay.h"
#include "tools/replay_checks.h"
#include "features/liquify/liquify_tool.h"

namespace {

RasterRgba16 photo(uint64_t w, uint64_t h) { return replay_checks::textured_photo(w, h); }

using replay_checks::content_hash;
using replay_checks::hash_bytes;
using replay_checks::on_one_thread;
uint64_t mesh_hash(const LiquifyMesh& m) { return hash_bytes(m.nodes.data(), m.nodes.size() * sizeof(MeshOffset)); }

struct Bench {
  AppEnv env;
  FakeWindow w;
  std::unique_ptr<App> app;
  // Worker bodies (operation and full-resolution preview) held until the test runs them.
  std::vector<std::function<void()>> held;
  bool hold = true;
  explicit Bench(uint64_t width = 200, uint64_t height = 150) {
    app = env.make(w, {.library = false});
    app->documents.add_document(Session(Document::new_with_layer(photo(width, height), "photo"), "photo"));
    app->settings.liquify_size = 40.0f;
    app->settings.liquify_pressure = 0.5f;
    app->settings.liquify_mode = 0;
    app->tools.set_tool(ToolId::Liquify);
    app->background.spawner = [this](const std::string&, std::function<void()> body) {
      if (!hold) {
        body();
        return true;
      }
      held.push_back(std::move(body));
      return true;
    };
  }
  feature::Context cx() { return feature::Context(*app, w); }
  OpenDocument& tab() { return *app->documents.active_tab; }
  Session& session() { return tab().session; }
  const RasterRgba16& pixels() { return *session().document.layers[0].pixels(); }
  const RasterRgba16& reduced_pixels() { return *session().reduced.document.layers[0].pixels(); }
  LiquifySession* liquify() { return tab().find<LiquifySession>(); }
  void play(const std::string& file) { gesture_replay::play(*app, w, ToolId::Liquify, gesture_replay::load("tools", file)); }
  void frame(const CanvasInput& in) {
    auto c = cx();
    feature::route_gesture(c, ToolId::Liquify, in);
  }
  void run_held() {
    for (auto& body : std::exchange(held, {})) body();
    app->background.poll_operation(w);
  }
  // One frame of the application's logic with no button held.
  void logic() {
    w.frame.pointer_held = false;
    app->logic(w);
  }
  std::string label(const char* key) const { return std::string(i18n::tr(app->lang(), key)); }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const HistoryEntry& e : session().history.undo) out.push_back(e.label);
    return out;
  }
};

// A press (and hold) at an image point with the given frame length.
CanvasInput press_at(float x, float y, double dt) {
  CanvasInput in;
  in.hovered = true;
  in.held = true;
  in.press_origin = Vec2f{x, y};
  in.pointer = Vec2f{x, y};
  in.dt = dt;
  return in;
}
CanvasInput drag_to(float px, float py, float x, float y) {
  CanvasInput in = press_at(px, py, 1.0 / 60.0);
  in.pointer = Vec2f{x, y};
  in.dragged = true;
  return in;
}
CanvasInput release_at(float x, float y) {
  CanvasInput in;
  in.hovered = true;
  in.drag_stopped = true;
  in.pointer = Vec2f{x, y};
  return in;
}

// The strokes of the push recording, played once.
struct PushResult {
  uint64_t mesh = 0, reduced = 0, applied = 0;
};
PushResult push_and_apply() {
  Bench b;
  b.play("liquify_push.json");
  PushResult r;
  r.mesh = mesh_hash(b.liquify()->mesh);
  r.reduced = content_hash(b.reduced_pixels());
  auto c = b.cx();
  LiquifyTool::apply(c, false);
  r.applied = content_hash(b.pixels());
  return r;
}

}  // namespace

TEST(LiquifyReplay, APushStrokeGivesTheSamePixelsWithThePoolAndOnOneThread) {
  const PushResult pooled = push_and_apply();
  PushResult single;
  on_one_thread([&] { single = push_and_apply(); });
  EXPECT_EQ(pooled.mesh, single.mesh);
  EXPECT_EQ(pooled.reduced, single.reduced);
  EXPECT_EQ(pooled.applied, single.applied);
  // Golden values: a change to the dabs, the warp or the merge shows here.
  EXPECT_EQ(pooled.mesh, 0x2ba1221b62adf4ebu) << std::hex << pooled.mesh;
  EXPECT_EQ(pooled.applied, 0x1fcc79699fc91845u) << std::hex << pooled.applied;
}

TEST(LiquifyReplay, APushDragsPixelsAlongAndApplyIsOneUndoStep) {
  Bench b;
  const RasterRgba16 before = b.pixels();
  b.play("liquify_push.json");
  ASSERT_TRUE(b.liquify());
  EXPECT_TRUE(b.labels().empty());                              // nothing recorded while liquifying
  EXPECT_EQ(content_hash(b.pixels()), content_hash(before));     // the full-size layer waits for Apply
  EXPECT_EQ(b.liquify()->undo.size(), 1u);                       // one stroke
  // Behind the brush's path the pixels come from further back along the drag (x - something).
  const Rgba16 moved = b.reduced_pixels().pixel_at(100, 78);
  EXPECT_NE(moved, before.pixel_at(100, 78));
  EXPECT_LT(moved.r, before.pixel_at(100, 78).r);
  b.app->commands.execute(b.w, Command::LiquifyApply);
  EXPECT_FALSE(b.liquify());
  EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.liquify")});
  // Apply renders the layer as it was through the mesh: exactly what the renderer gives.
  EXPECT_NE(content_hash(b.pixels()), content_hash(before));
  EXPECT_EQ(b.pixels().pixel_at(5, 5), before.pixel_at(5, 5));
  b.session().undo();
  EXPECT_EQ(content_hash(b.pixels()), content_hash(before));
}

TEST(LiquifyStroke, APushFrameIsCutIntoEvenSubSteps) {
  // Size 200 on a copy at half scale: radius 50 reduced pixels, steps of 10; a drag of 25 reduced pixels in one
  // frame makes 3 dabs of 25/3 each.
  const uint64_t side = preferred_reduced_side();
  set_preferred_reduced_side(200);
  Bench b(400, 300);
  set_preferred_reduced_side(side);
  ASSERT_FLOAT_EQ(b.session().reduced.scale, 0.5f);
  b.app->settings.liquify_size = 200.0f;
  b.frame(press_at(101.0f, 101.0f, 1.0 / 60));
  const LiquifyMesh start = b.liquify()->mesh;
  b.frame(drag_to(101.0f, 101.0f, 151.0f, 101.0f));
  LiquifyMesh expect = start;
  for (int k = 1; k <= 3; ++k) {
    const float x = 50.0f + 25.0f * static_cast<float>(k) / 3.0f;
    ASSERT_TRUE(liquify::liquify_dab(expect, liquify::LiquifyMode::Push, x, 50.0f, 0.5f * 25.0f / 3.0f,
                                     0.5f * 0.0f / 3.0f, 50.0f, 1.0f));
  }
  EXPECT_EQ(mesh_hash(b.liquify()->mesh), mesh_hash(expect));
  // A move below one step does nothing and waits to add up.
  b.frame(drag_to(101.0f, 101.0f, 160.0f, 101.0f));
  EXPECT_EQ(mesh_hash(b.liquify()->mesh), mesh_hash(expect));
  EXPECT_FLOAT_EQ(b.liquify()->last.x, 75.0f);
}

TEST(LiquifyStroke, HeldStillTheStrengthFollowsTheFrameTime) {
  struct Case {
    double dt;
    float strength;
  } cases[] = {{1.0 / 10, 0.75f}, {1.0 / 60, 0.25f}, {1.0 / 200, 0.075f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt);
    Bench b;
    b.app->settings.liquify_mode = 1;  // bloat
    const double frame = c.dt;
    b.frame(press_at(80.5f, 60.5f, frame));
    LiquifyMesh expect;
    expect = *LiquifyMesh::make(200, 150);
    const float s = std::min(1.0f, 0.5f * static_cast<float>(std::clamp(frame, 0.005, 0.05)) * 30.0f);
    EXPECT_NEAR(s, c.strength, 1e-6f);
    ASSERT_TRUE(liquify::liquify_dab(expect, liquify::LiquifyMode::Bloat, 80.0f, 60.0f, 0, 0, 20.0f, s));
    EXPECT_EQ(mesh_hash(b.liquify()->mesh), mesh_hash(expect));
    EXPECT_GT(b.w.repaints, 0);  // frames keep coming while the button is held
  }
}

TEST(LiquifyUndo, StrokesAreUndoneOneByOneAndTheStackKeepsThirty) {
  Bench b;
  b.frame(press_at(60, 60, 0.016));
  for (int i = 0; i < 31; ++i) {
    const float y = 20.0f + 3.0f * static_cast<float>(i);
    b.frame(press_at(40, y, 0.016));
    b.frame(drag_to(40, y, 70, y));
    b.frame(release_at(70, y));
  }
  LiquifySession& ls = *b.liquify();
  EXPECT_EQ(ls.undo.size(), LIQUIFY_UNDO_RECORDS);
  // The oldest kept record is the second stroke's: its rows start where that stroke's dabs reached.
  const uint64_t after = mesh_hash(ls.mesh);
  b.app->commands.execute(b.w, Command::Undo);
  EXPECT_NE(mesh_hash(b.liquify()->mesh), after);
  EXPECT_EQ(b.liquify()->undo.size(), LIQUIFY_UNDO_RECORDS - 1);
  EXPECT_TRUE(b.labels().empty());  // Undo took a stroke back, not a document step
}

TEST(LiquifyUndo, RecordsBeyondTheByteCapGoExceptTheNewest) {
  LiquifySession ls;
  liquify::MeshRegion big;
  big.nodes.resize(LIQUIFY_UNDO_BYTES / 8);  // exactly the cap
  ls.undo.push_back(std::move(big));
  ls.pending = liquify::MeshRegion{};  // an empty record keeps the total at the cap
  LiquifyTool::end_stroke(ls);
  EXPECT_EQ(ls.undo.size(), 2u);
  liquify::MeshRegion one;
  one.nodes.resize(1);
  ls.pending = std::move(one);
  LiquifyTool::end_stroke(ls);  // now 8 bytes over
  ASSERT_EQ(ls.undo.size(), 2u);
  EXPECT_EQ(ls.undo.back().nodes.size(), 1u);
  EXPECT_TRUE(ls.undo.front().nodes.empty());
  // A newest record over the cap on its own stays.
  liquify::MeshRegion huge;
  huge.nodes.resize(LIQUIFY_UNDO_BYTES / 8 + 1);
  ls.pending = std::move(huge);
  LiquifyTool::end_stroke(ls);
  ASSERT_EQ(ls.undo.size(), 1u);
  EXPECT_EQ(ls.undo.back().nodes.size(), LIQUIFY_UNDO_BYTES / 8 + 1);
}

TEST(LiquifyUndo, ResetThenUndoBringsTheDisplacementsBack) {
  Bench b;
  b.play("liquify_push.json");
  const uint64_t pushed = mesh_hash(b.liquify()->mesh);
  const uint64_t shown = content_hash(b.reduced_pixels());
  b.app->commands.execute(b.w, Command::LiquifyReset);
  EXPECT_EQ(mesh_hash(b.liquify()->mesh), mesh_hash(*LiquifyMesh::make(200, 150)));
  EXPECT_EQ(content_hash(b.reduced_pixels()), content_hash(b.liquify()->source));
  EXPECT_EQ(b.liquify()->undo.size(), 2u);
  b.app->commands.execute(b.w, Command::Undo);
  EXPECT_EQ(mesh_hash(b.liquify()->mesh), pushed);
  EXPECT_EQ(content_hash(b.reduced_pixels()), shown);
}

TEST(LiquifyApply, NothingMovedOrCancelLeavesTheDocumentAndNoStep) {
  for (Command end : {Command::LiquifyApply, Command::LiquifyCancel}) {
    Bench b;
    const uint64_t before = content_hash(b.pixels());
    b.play("liquify_push.json");
    if (end == Command::LiquifyApply) {
      b.app->commands.execute(b.w, Command::Undo);  // every displacement back under 0.01
      EXPECT_NE(content_hash(b.reduced_pixels()), 0u);
    }
    b.app->commands.execute(b.w, end);
    EXPECT_FALSE(b.liquify());
    EXPECT_TRUE(b.labels().empty());
    EXPECT_EQ(content_hash(b.pixels()), before);
    b.logic();
    EXPECT_EQ(content_hash(b.reduced_pixels()), before);  // the reduced copy shows the layer again
  }
}

TEST(LiquifyApply, ChoosingAnotherToolAppliesInlineUpToFourMillionPixelsAndInTheBackgroundAbove) {
  // Switching to the brush applies: inline at 2000 x 2000, as the operation "op.liquify" at 2001 x 2000.
  for (uint64_t width : {2000u, 2001u}) {
    SCOPED_TRACE(width);
    Bench b(width, 2000);
    const uint64_t before = content_hash(b.pixels());
    b.play("liquify_push.json");
    b.app->commands.execute(b.w, Command::ToolBrush);
    EXPECT_EQ(b.app->tools.tool(), ToolId::Brush);
    EXPECT_FALSE(b.liquify());
    if (width == 2000) {
      EXPECT_FALSE(b.app->background.operation && b.app->background.operation->filled());
    } else {
      ASSERT_TRUE(b.app->background.operation && b.app->background.operation->filled());
      EXPECT_EQ(b.app->background.operation->label, b.label("op.liquify"));
      EXPECT_TRUE(b.labels().empty());
      b.run_held();
    }
    EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.liquify")});
    EXPECT_NE(content_hash(b.pixels()), before);
  }
}

TEST(LiquifyApply, TheInlineAndTheBackgroundRenderGiveTheSamePixels) {
  uint64_t hashes[2] = {};
  for (bool threaded : {false, true}) {
    Bench b(2001, 2000);
    b.play("liquify_push.json");
    auto c = b.cx();
    LiquifyTool::apply(c, threaded);
    if (threaded) b.run_held();
    hashes[threaded] = content_hash(b.pixels());
    EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.liquify")});
  }
  EXPECT_EQ(hashes[0], hashes[1]);
}

TEST(LiquifyPreview, AFinishedPreviewOfTheMeshIsTakenWithoutRendering) {
  Bench b;
  b.play("liquify_push.json");
  b.logic();  // starts the preview of the current generation
  ASSERT_EQ(b.held.size(), 1u);
  EXPECT_TRUE(b.liquify()->full_preview.running());
  b.run_held();
  b.logic();  // takes it into the document
  EXPECT_EQ(b.liquify()->full_preview.shown, b.liquify()->generation);
  const RasterRgba16 shown = b.pixels();
  b.app->commands.execute(b.w, Command::LiquifyApply);
  EXPECT_TRUE(b.held.empty());
  // Not rendered again: the layer keeps the very tiles of the preview.
  ASSERT_EQ(b.pixels().tiles.size(), shown.tiles.size());
  for (size_t i = 0; i < shown.tiles.size(); ++i) EXPECT_TRUE(b.pixels().tiles[i].same_buffer(shown.tiles[i]));
  EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.liquify")});
  b.session().undo();
  EXPECT_NE(content_hash(b.pixels()), content_hash(shown));
}

TEST(LiquifyPreview, APreviewOfAnOlderMeshIsNotAwaitedAndAStaleOneIsDropped) {
  Bench b;
  b.play("liquify_push.json");
  b.logic();
  ASSERT_EQ(b.held.size(), 1u);  // never run: waiting for it would never end
  const uint64_t started_for = b.liquify()->generation;
  b.frame(press_at(40, 40, 0.016));
  b.frame(drag_to(40, 40, 70, 45));
  b.frame(release_at(70, 45));
  ASSERT_GT(b.liquify()->generation, started_for);
  Bench ref;
  ref.play("liquify_push.json");
  ref.frame(press_at(40, 40, 0.016));
  ref.frame(drag_to(40, 40, 70, 45));
  ref.frame(release_at(70, 45));
  auto rc = ref.cx();
  LiquifyTool::apply(rc, false);
  b.app->commands.execute(b.w, Command::LiquifyApply);
  EXPECT_EQ(content_hash(b.pixels()), content_hash(ref.pixels()));
  // The old preview finishing now changes nothing.
  const uint64_t applied = content_hash(b.pixels());
  b.run_held();
  b.logic();
  EXPECT_EQ(content_hash(b.pixels()), applied);
}

TEST(LiquifyPreview, APreviewCancelledWhileTheApplyWaitsIsRenderedAgain) {
  Bench b;
  b.play("liquify_push.json");
  b.logic();
  ASSERT_EQ(b.held.size(), 1u);
  // The flag the running preview reads; the apply gives the slot a fresh one.
  const std::shared_ptr<std::atomic<bool>> old_flag = b.liquify()->full_preview.stop_flag;
  std::function<void()> body = std::move(b.held.front());
  b.held.clear();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    old_flag->store(true);
    body();  // sends "no result"
  });
  Bench ref;
  ref.play("liquify_push.json");
  auto rc = ref.cx();
  LiquifyTool::apply(rc, false);
  b.app->commands.execute(b.w, Command::LiquifyApply);  // waits for the preview, then renders itself
  canceller.join();
  EXPECT_EQ(content_hash(b.pixels()), content_hash(ref.pixels()));
  EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.liquify")});
}

TEST(LiquifyPreview, ARunningPreviewOfTheMeshIsAwaitedAndTaken) {
  Bench b;
  b.play("liquify_push.json");
  b.logic();
  ASSERT_EQ(b.held.size(), 1u);
  std::function<void()> body = std::move(b.held.front());
  b.held.clear();
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    body();
  });
  Bench ref;
  ref.play("liquify_push.json");
  auto rc = ref.cx();
  LiquifyTool::apply(rc, false);
  b.app->commands.execute(b.w, Command::LiquifyApply);
  late.join();
  EXPECT_EQ(content_hash(b.pixels()), content_hash(ref.pixels()));
  EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.liquify")});
}

TEST(LiquifyApply, ATabClosedWhileTheOperationRunsDropsTheResult) {
  Bench b(2001, 2000);
  b.app->documents.add_document(Session(Document::new_with_layer(photo(30, 20), "other"), "other"));
  b.app->documents.activate_tab(0);
  ASSERT_EQ(b.tab().name(), "photo");
  b.play("liquify_push.json");
  auto c = b.cx();
  LiquifyTool::apply(c, true);
  ASSERT_TRUE(b.app->background.operation && b.app->background.operation->filled());
  b.app->documents.close_tab(0, true);
  ASSERT_TRUE(b.app->documents.active_tab);
  const uint64_t other = content_hash(b.pixels());
  b.run_held();
  EXPECT_EQ(b.tab().name(), "other");
  EXPECT_EQ(content_hash(b.pixels()), other);
  EXPECT_TRUE(b.labels().empty());
  EXPECT_FALSE(b.app->background.operation && b.app->background.operation->filled());
}

TEST(LiquifyApply, AFailedOperationPutsTheDocumentBack) {
  Bench b(2001, 2000);
  const uint64_t before = content_hash(b.pixels());
  b.play("liquify_push.json");
  b.app->background.spawner = [](const std::string&, std::function<void()>) { return false; };
  auto c = b.cx();
  LiquifyTool::apply(c, true);
  b.app->background.poll_operation(b.w);
  EXPECT_TRUE(b.labels().empty());
  EXPECT_EQ(content_hash(b.pixels()), before);
}

TEST(LiquifyBadInput, NanOrHugeCoordinatesChangeNothingAndALostLayerRestores) {
  Bench b;
  const uint64_t before = content_hash(b.pixels());
  b.play("liquify_bad_pointer.json");
  if (LiquifySession* ls = b.liquify()) {
    EXPECT_EQ(mesh_hash(ls->mesh), mesh_hash(*LiquifyMesh::make(200, 150)));
  }
  EXPECT_EQ(content_hash(b.reduced_pixels()), before);
  // Strokes, then the layer goes before Apply: the tab goes back to where liquify began, with no step.
  b.play("liquify_push.json");
  ASSERT_TRUE(b.liquify());
  b.session().document.layers[0].id = 77;
  b.app->commands.execute(b.w, Command::LiquifyApply);
  EXPECT_FALSE(b.liquify());
  EXPECT_TRUE(b.labels().empty());
  EXPECT_EQ(content_hash(b.pixels()), before);
}

TEST(LiquifyRefusals, RawAndNonPixelLayersAreRefusedOncePerPress) {
  Bench b;
  Document& d = b.session().document;
  d.add_layer("group", Group{});
  d.active = d.layers.size() - 1;
  b.frame(press_at(50, 50, 0.016));
  b.frame(press_at(50, 50, 0.016));  // still held: no second toast
  ASSERT_EQ(b.app->main_window.toasts.size(), 1u);
  EXPECT_EQ(b.app->main_window.toasts[0].text, b.label("liquify.pixels.only"));
  EXPECT_TRUE(b.app->main_window.toasts[0].error);
  EXPECT_FALSE(b.liquify());
}

// While liquify is open: every tool's command (choosing a tool applies it), Undo of strokes, its own commands,
// saving, closing and navigation; nothing else of the built-in commands.
TEST(LiquifyCommands, TheToolsUndoAndItsOwnCommandsAreAllowedAndNothingElse) {
  Bench b;
  b.frame(press_at(60, 60, 0.016));
  ASSERT_TRUE(b.liquify());
  using C = Command;
  const std::initializer_list<C> others = {C::Undo, C::Save, C::SaveAs, C::ExportAs, C::TabClose, C::SideHide,
                                           C::LiquifyApply, C::LiquifyCancel, C::LiquifyReset, C::SearchActions,
                                           C::ZoomIn, C::ZoomOut, C::ZoomFit, C::Zoom100, C::Language};
  int tools = 0;
  for (const C c : command::defined()) {
    if (static_cast<uint8_t>(c) >= command::first_own()) continue;
    const bool tool = command::label_key(c).starts_with("tool.");
    tools += tool;
    const bool want = tool || std::find(others.begin(), others.end(), c) != others.end();
    EXPECT_EQ(b.liquify()->allows(c), want) << command::label_key(c);
  }
  EXPECT_EQ(tools, int(TOOL_COUNT));
}

namespace {
// A tool of a feature's own, its command valued after the built-in ones, is allowed as the built-in tools are;
// a command of its own that selects no tool stays refused. Their rows stay for the process: a child runs it.
std::string own_tool_during_liquify_fault() {
  Bench b;
  b.frame(press_at(60, 60, 0.016));
  FAULT_UNLESS(b.liquify());
  const Command tool = command::named("test.liquify.own.tool");
  b.app->registry.add_tool({.id = tool_named("TestLiquifyOwn"), .command = tool,
                            .face = command::Face{.icon = 0xE2CE}, .name = "TestLiquifyOwn",
                            .group = feature::ToolGroup::Paint, .place = 95});
  const Command other = command::named("test.liquify.own.other");
  b.app->registry.add_command({.command = other, .face = command::Face{.icon = 0xE2CE}, .needs_document = true,
                               .run = [](feature::Context&) {}});
  FAULT_UNLESS(static_cast<uint8_t>(tool) >= command::first_own());
  FAULT_UNLESS(b.liquify()->allows(tool) && b.app->commands.available(tool));
  FAULT_UNLESS(b.app->commands.available(Command::ToolBrush));
  FAULT_UNLESS(!b.liquify()->allows(other) && !b.app->commands.available(other));
  // Without liquify the same command runs as any other.
  b.app->commands.execute(b.w, Command::LiquifyCancel);
  FAULT_UNLESS(!b.liquify() && b.app->commands.available(other));
  return {};
}
}  // namespace

TEST(LiquifyCommands, AFeaturesOwnToolIsAllowedAndItsOtherCommandsAreNot) {
  expect_no_fault_in_child(own_tool_during_liquify_fault);
}

// What a profiled run writes of the view step and of a brush stroke: the sections the view step marks in a
// frame, the notes of its slow frame line, the line of each view composite, the wait for the device after a
// composite, and the line of a stroke whose layers took long to composite. Each body runs in a child process
// with profiling on and reads what it wrote from its own log file.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app_test_support.h"
#include "canvas/canvas_view.h"
#include "features/paint/paint_stroke.h"
#include "gpu/context.h"
#include "headless_ui.h"
#include "profiled_child.h"
#include "shell/logfile.h"
#include "shell/prof.h"
#include "tools/gesture_replay.h"
#include "tools/replay_checks.h"

namespace {

using Clock = std::chrono::steady_clock;

// The lines of the log that match `pattern`, each with its first group.
std::vector<std::string> matches(const std::string& log, const std::string& pattern) {
  std::vector<std::string> out;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1].str());
  return out;
}

// One frame of the profiler around the App's view step; the frame is held to 45 ms so that it counts as slow
// and its line, with the notes of the frame, is written.
std::vector<std::string> profiled_view_frame(App& app, FakeWindow& w) {
  const Clock::time_point start = Clock::now();
  prof::frame_start(false);
  app.view.view_step(w);
  std::vector<std::string> marks = prof::frame_marks();
  std::this_thread::sleep_until(start + std::chrono::milliseconds(45));
  prof::frame_end(false);
  return marks;
}

TEST(ProfiledFramesChild, DISABLED_ViewStep) {
  if (!in_profiled_child() || !prof::enabled() || !gpu_present()) GTEST_SKIP();
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    uint64_t width, height;
    bool slow;
    V marks;            // the view step's sections in the first frame
    const char* notes;  // what the first frame's slow line notes
  };
  const Case cases[] = {
      // Composited whole in the frame: begun, the reduced view parked for it, then run. The photo is as large
      // as a reduced copy gets, so the view begins at full resolution and the device is still at work on it
      // when a frame that did not wait goes on.
      {"fast", 2560, 1920, false,
       V{"view: reduced copy", "view: begin", "view: reduced view", "view: composite", "view: reduced view",
         "view: parts"},
       R"(\(parts now [1-9][0-9]*\)$)"},
      // Learned as slow and zoomed in: a streamed composite begins and one part a frame runs after the reduced
      // view.
      {"slow", 1500, 1100, true,
       V{"view: reduced copy", "view: begin", "view: reduced view", "view: reduced view", "view: parts"},
       R"(\(parts 1\)$)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    FakeWindow& w = host.w;
    std::unique_ptr<App>& app = host.app;
    ready_headless_frames({1248, 848});
    app->documents.add_document(small_session("photo", c.width, c.height));
    TempDir logs;
    ASSERT_TRUE(logfile::open_log_file(logs.path()));
    app->view.canvas_state() = std::make_shared<CanvasState>();
    CanvasTab& t = app->view.canvas_state()->tab(app->documents.active_tab->id());
    t.first_view_cpu_tried = true;  // the view comes from the GPU in the first frame
    if (c.slow) {
      t.slow_view = true;
      t.part_time_gpu = 0.025;  // one part a frame
      t.view_valid = true;
      t.visible_rect = {0, 0, c.width, c.height};
      t.view_scale = 2.0f;
    }
    EXPECT_EQ(profiled_view_frame(*app, w), c.marks);
    if (!c.slow) {
      // The profiled frame waited for the device: the composite's work is done when the frame goes on.
      ASSERT_TRUE(t.whole_notice.has_value());
      EXPECT_TRUE(t.whole_notice->notice.is_done());
    } else {
      EXPECT_EQ(t.full_view.parts_composited, 1u);
    }
    profiled_view_frame(*app, w);
    const std::string log = read_text(logs / "editor.log");
    const std::string size = std::to_string(c.width) + "\xc3\x97" + std::to_string(c.height);
    EXPECT_EQ(matches(log, "view " + size + R"(: preparing ([0-9]+\.[0-9]) ms, reduced view [0-9]+\.[0-9] ms)")
                  .size(),
              1u)
        << log;
    const std::vector<std::string> slow_lines = matches(log, R"(slow frame [0-9]+ ms: ([^\n]*))");
    ASSERT_EQ(slow_lines.size(), 2u) << log;
    EXPECT_TRUE(std::regex_search(slow_lines[0], std::regex(c.notes))) << slow_lines[0];
    if (!c.slow) {
      // The device's time of the whole composite is known in the next frame.
      EXPECT_EQ(matches(log, R"(view: full composite ([0-9]+) ms on the device \([0-9]+ of [0-9]+ parts\))").size(),
                1u)
          << log;
    }
  }
}

TEST(ProfiledFrames, ViewStepMarksItsSectionsAndLogsItsComposites) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  run_profiled_child("ProfiledFramesChild.DISABLED_ViewStep");
}

// The mixer sampling all layers, its layers composited by `composite`; the stroke is a recorded drag over a
// photo of one block.
struct MixerRun {
  AppEnv env;
  FakeWindow w;
  std::unique_ptr<App> app;
  explicit MixerRun(const std::function<DocumentCompositor(DocumentCompositor program)>& composite) {
    app = env.make(w, {.library = false});
    app->documents.add_document(
        Session(Document::new_with_layer(replay_checks::textured_photo(200, 150), "photo"), "photo"));
    app->settings.brush = {40.0f, 0.5f, 0.8f};
    app->settings.mixer_all_layers = true;
    feature::Context cx(*app, w);
    DocumentCompositor& c = cx.state<PaintCompositor>().composite;
    c = composite(paint_compositor(cx));
  }
  void stroke() { gesture_replay::play(*app, w, ToolId::Mixer, gesture_replay::load("tools", "paint_drag.json")); }
};

// A compositor that takes 60 ms before the program's composite, and one that hands back a composite made
// beforehand at once.
DocumentCompositor slow_compositor(DocumentCompositor program) {
  return [program](const Document& d, size_t a, size_t b, std::optional<PixelRect> r) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    return program(d, a, b, r);
  };
}
DocumentCompositor instant_compositor(DocumentCompositor program, const Document& d) {
  gpu::Result<DocumentComposite> made = program(d, 0, d.layers.size(), std::nullopt);
  return [made](const Document&, size_t, size_t, std::optional<PixelRect>) { return made; };
}

const char* const BRUSH_LINE = R"(brush: all layers composited: ([0-9]+) ms)";

TEST(ProfiledFramesChild, DISABLED_BrushStroke) {
  if (!in_profiled_child() || !prof::enabled() || !gpu_present()) GTEST_SKIP();
  struct Case {
    const char* name;
    bool slow;
    size_t lines;  // the stroke's first segment composites the photo's one block; the others find it done
  };
  for (const Case& c : {Case{"60 ms", true, 1}, Case{"at once", false, 0}}) {
    SCOPED_TRACE(c.name);
    const Document photo = Document::new_with_layer(replay_checks::textured_photo(200, 150), "photo");
    MixerRun run([&](DocumentCompositor program) {
      return c.slow ? slow_compositor(program) : instant_compositor(program, photo);
    });
    TempDir logs;
    ASSERT_TRUE(logfile::open_log_file(logs.path()));
    run.stroke();
    ASSERT_FALSE(run.app->documents.active_tab->session.history.undo.empty()) << "the stroke painted nothing";
    const std::string log = read_text(logs / "editor.log");
    const std::vector<std::string> ms = matches(log, BRUSH_LINE);
    ASSERT_EQ(ms.size(), c.lines) << log;
    for (const std::string& m : ms) EXPECT_GE(std::stoi(m), 60);
  }
}

TEST(ProfiledFrames, AStrokeWhoseLayersTakeLongToCompositeSaysSoWhileProfiling) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  run_profiled_child("ProfiledFramesChild.DISABLED_BrushStroke");
  // Without profiling the same stroke writes nothing of it.
  ASSERT_FALSE(prof::enabled());
  MixerRun run(slow_compositor);
  TempDir logs;
  ASSERT_TRUE(logfile::open_log_file(logs.path()));
  run.stroke();
  EXPECT_TRUE(matches(read_text(logs / "editor.log"), BRUSH_LINE).empty());
}

}  // namespace

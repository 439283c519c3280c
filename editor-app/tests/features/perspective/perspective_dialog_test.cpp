// Transform Perspective in the main window through its commands: an untouched Apply and Cancel change nothing,
// a change is one undo step equal to one correction of the uncorrected document, reopening shows the last
// correction (also after undo) and opens neutral after a canvas change, and large documents are warped in
// the background, also while their tab closes.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "develop_gpu/develop_fixtures.h"
#include "features/perspective/perspective_session.h"
#include "features/perspective/perspective_source.h"
#include "document/develop_jobs.h"
#include "gpu/context.h"
#include "document/perspective_apply.h"
#include "host/open_document.h"
#include "host/services/commands/commands_service.h"
#include "kit/i18n.h"
#include "log_capture.h"
#include "main_window_fixture.h"
#include "tools/replay_checks.h"

namespace {

using replay_checks::content_hash;

std::vector<uint64_t> tile_ids(const RasterRgba16& r) {
  std::vector<uint64_t> out;
  for (const auto& t : r.tiles) out.push_back(t.identity());
  return out;
}

class PerspectiveDialogTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    hold_threads();
    open(200, 150);
  }
  // A new tab, active, with a textured photo of that size.
  void open(uint64_t w, uint64_t h) {
    app->documents.add_document(
        Session(Document::new_with_layer(replay_checks::textured_photo(w, h), "photo"), "photo"));
  }
  Session& session() { return app->documents.active_tab->session; }
  PerspectiveSession* dialog() { return app->documents.active_tab->find<PerspectiveSession>(); }
  const RasterRgba16& pixels() { return *session().document.layers[0].pixels(); }
  void run(Command c) {
    app->commands.execute(w, c);
    frame();
  }
  // Opens the dialog and sets the manual tilt.
  void open_with_tilt(float vertical) {
    run(Command::Perspective);
    ASSERT_TRUE(dialog());
    dialog()->state().settings.params.vertical = vertical;
    frame();
  }
  // The first layer after one correction of `original` with the settings.
  static uint64_t corrected_hash(const Document& original, const PerspectiveSettings& s) {
    Document d = original.clone();
    EXPECT_TRUE(apply_perspective(d, s));
    return content_hash(*d.layers[0].pixels());
  }
  std::string label(const char* key) const { return std::string(i18n::tr(app->lang(), key)); }
};

}  // namespace

TEST_F(PerspectiveDialogTest, UntouchedApplyAndCancelLeaveEverythingAsItWas) {
  Shape sel;
  sel.v = Shape::Rect{20, 20, 120, 90};
  session().set_selection(sel);
  session().paths.push_back(Path{{PathKnot{{30, 40}, {30, 40}, {30, 40}}, PathKnot{{150, 100}, {150, 100}, {150, 100}}}});
  const auto ids = tile_ids(pixels());
  const auto paths = session().paths;
  const size_t steps = session().history.undo.size();

  // Cancel after edits in the panel: the document, selection, paths and history as before.
  open_with_tilt(35.0f);
  dialog()->state().settings.guides.push_back({0, -0.3, 0.02, 0.3});
  EXPECT_FALSE(app->commands.available(Command::Undo));
  EXPECT_TRUE(app->commands.available(Command::PerspApply));
  run(Command::PerspectiveCancel);
  EXPECT_FALSE(app->documents.active_tab->has(TabMode::Perspective));
  EXPECT_EQ(tile_ids(pixels()), ids);
  EXPECT_EQ(session().paths, paths);
  ASSERT_TRUE(session().selection);
  EXPECT_TRUE(std::holds_alternative<Shape::Rect>(session().selection->v));
  EXPECT_EQ(session().history.undo.size(), steps);
  EXPECT_EQ(session().document.cache, nullptr);

  // Apply without touching anything: no step, nothing changed.
  run(Command::Perspective);
  run(Command::PerspApply);
  EXPECT_FALSE(app->documents.active_tab->has(TabMode::Perspective));
  EXPECT_EQ(tile_ids(pixels()), ids);
  EXPECT_EQ(session().history.undo.size(), steps);
}

TEST_F(PerspectiveDialogTest, AChangeReplacesTheLastCorrectionAndReopeningShowsIt) {
  const Document original = session().document.clone();
  session().paths.push_back(Path{{PathKnot{{30, 40}, {30, 40}, {30, 40}}}});
  open_with_tilt(40.0f);
  const PerspectiveSettings first = dialog()->state().settings;
  run(Command::PerspApply);
  ASSERT_EQ(session().history.undo.size(), 1u);
  EXPECT_EQ(session().history.undo.back().label, label("h.perspective"));
  EXPECT_EQ(content_hash(pixels()), corrected_hash(original, first));
  EXPECT_NE(session().paths[0].knots[0].anchor[1], 40.0f);  // the paths follow the pixels

  // Reopened: the same settings; Apply unchanged adds nothing.
  run(Command::Perspective);
  ASSERT_TRUE(dialog());
  EXPECT_EQ(dialog()->state().settings, first);
  run(Command::PerspApply);
  EXPECT_EQ(session().history.undo.size(), 1u);

  // A new tilt replaces the first correction: one correction of the original, not two stacked.
  open_with_tilt(-25.0f);
  const PerspectiveSettings second = dialog()->state().settings;
  run(Command::PerspApply);
  ASSERT_EQ(session().history.undo.size(), 2u);
  EXPECT_EQ(content_hash(pixels()), corrected_hash(original, second));

  // Undo, then reopen: the correction in place before shows.
  run(Command::Undo);
  run(Command::Perspective);
  ASSERT_TRUE(dialog());
  EXPECT_EQ(dialog()->state().settings, first);
  run(Command::PerspectiveCancel);

  // After a canvas change the dialog opens neutral.
  feature::Context(*app, w).ops().rotate_image(1);
  frame();
  run(Command::Perspective);
  ASSERT_TRUE(dialog());
  EXPECT_EQ(dialog()->state().settings, PerspectiveSettings{});
  EXPECT_TRUE(dialog()->state().grid);
}

TEST_F(PerspectiveDialogTest, FourMillionPixelsWarpAtOnceAndOneMoreInTheBackground) {
  for (const auto& [width, background] : {std::pair<uint64_t, bool>{2000, false}, {2001, true}}) {
    SCOPED_TRACE(width);
    open(width, 2000);
    const Document original = session().document.clone();
    open_with_tilt(30.0f);
    const PerspectiveSettings s = dialog()->state().settings;
    run(Command::PerspApply);
    EXPECT_FALSE(app->documents.active_tab->has(TabMode::Perspective));
    ASSERT_EQ(session().history.undo.size(), 1u);
    EXPECT_EQ(app->background.operation && app->background.operation->filled(), background);
    if (background) {
      EXPECT_EQ(app->background.operation->label, label("op.image"));
      run_held();
    }
    EXPECT_FALSE(app->background.operation && app->background.operation->filled());
    EXPECT_EQ(content_hash(pixels()), corrected_hash(original, s));
  }
}

TEST_F(PerspectiveDialogTest, ATabClosedDuringTheBackgroundWarpDropsItsResult) {
  app->documents.close_tab(0, true);
  open(2001, 2000);
  app->documents.add_document(
      Session(Document::new_with_layer(replay_checks::textured_photo(30, 20), "other"), "other"));
  app->documents.activate_tab(0);
  ASSERT_EQ(app->documents.active_tab->name(), "photo");
  open_with_tilt(30.0f);
  run(Command::PerspApply);
  ASSERT_TRUE(app->background.operation && app->background.operation->filled());
  app->documents.close_tab(0, true);
  ASSERT_TRUE(app->documents.active_tab);
  const uint64_t other = content_hash(pixels());
  run_held();
  frame();
  EXPECT_EQ(app->documents.active_tab->name(), "other");
  EXPECT_EQ(content_hash(pixels()), other);
  EXPECT_TRUE(session().history.undo.empty());
  EXPECT_FALSE(app->background.operation && app->background.operation->filled());
}

namespace {

// A tab whose only layer is a raw photo (its pixels the developed photo, a plain grey here), with a decoded
// photo of it held by the development jobs when `decoded` is given.
class PerspectiveRawTest : public PerspectiveDialogTest {
 protected:
  void open_raw(uint64_t w, uint64_t h, std::shared_ptr<const DecodedRaw> decoded) {
    Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(w, h, Rgba16{30000, 30000, 30000, 65535}), "photo");
    RawLayer raw;
    raw.name = "photo.dng";
    raw.develop = devtest::plain();
    raw.width = w;
    raw.height = h;
    if (decoded) raw.source = std::make_shared<RawSource>(RawSource{"fp", "/photos/a.dng", nullptr, true});
    d.layers[0].raw = raw;
    raw_source = raw.source;  // the jobs hold their decodes only while the source lives
    app->documents.add_document(Session(std::move(d), "photo"));
    if (decoded) app->development.jobs->adopt_decode(*session().document.layers[0].raw, std::move(decoded));
  }
  // Corrects with a strong tilt (the frame filled) and opens the dialog again.
  void correct_and_reopen() {
    open_with_tilt(-45.0f);
    run(Command::PerspApply);
    ASSERT_FALSE(dialog());
    ASSERT_EQ(session().document.layers[0].raw->geometry.size(), 1u);
    run(Command::Perspective);
    ASSERT_TRUE(dialog());
  }
  // The reduced copy's present pixels mapped back through the correction, as the source shows them without a
  // development.
  std::vector<uint8_t> mapped_back() {
    return perspui::source_picture(session().document, session().reduced.document, nullptr);
  }
  std::shared_ptr<const RawSource> raw_source;
};

size_t transparent_pixels(const std::vector<uint8_t>& rgba) {
  size_t n = 0;
  for (size_t i = 3; i < rgba.size(); i += 4) n += rgba[i] == 0;
  return n;
}

}  // namespace

TEST_F(PerspectiveRawTest, AFailedDevelopmentIsLoggedAndTheDialogStillOpens) {
  LogCapture log;
  open_raw(200, 150, nullptr);  // no photo to develop from
  correct_and_reopen();
  EXPECT_EQ(log.count("perspective: RAW development failed (the photo could not be decoded)"), 1u);
  const perspui::PerspectiveState& s = dialog()->state();
  EXPECT_EQ(s.settings.params.vertical, -45.0f);
  // The layer's present pixels, mapped back: what the corrected frame cut away is empty.
  EXPECT_EQ(s.source, mapped_back());
  EXPECT_GT(transparent_pixels(s.source), 0u);
}

TEST_F(PerspectiveRawTest, TheReopenedSourceShowsThePhotoPastTheCorrectedFrame) {
  if (!gpu::context()) GTEST_SKIP() << "no GPU context: no development can run";
  const uint64_t w = 200, h = 150;
  devtest::Photo photo = devtest::scene(w, h);
  open_raw(w, h, std::shared_ptr<const DecodedRaw>(std::move(photo.raw)));
  LogCapture log;
  correct_and_reopen();
  EXPECT_EQ(log.count("perspective: RAW development failed"), 0u);
  const std::vector<uint8_t>& source = dialog()->state().source;
  const std::vector<uint8_t> back = mapped_back();
  const uint64_t sw = dialog()->state().source_width;
  ASSERT_EQ(source.size(), back.size());
  size_t cut = 0, shown = 0;
  for (size_t i = 3; i < back.size(); i += 4)
    if (back[i] == 0) {
      ++cut;
      shown += source[i] == 255;
    }
  ASSERT_GT(cut, sw);
  EXPECT_EQ(shown, cut) << "the photo fills what the corrected frame cut away";
  // The photo there is the scene's gradient, not a flat fill.
  EXPECT_NE(std::vector<uint8_t>(source.begin(), source.begin() + 4),
            std::vector<uint8_t>(source.end() - 4, source.end()));
}

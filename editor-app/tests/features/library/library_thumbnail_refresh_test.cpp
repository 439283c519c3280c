// The library thumbnails of open photos: redrawn from the document while the user is idle, only when the
// document is clean and shows something new, at most every 5 seconds unless forced, and at a tab's close.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "develop/rawlayer.h"
#include "features/library/library_browser.h"
#include "features/library/library_service.h"
#include "features/library/library_thumbnails.h"

namespace fs = std::filesystem;

namespace {

struct Rendered {
  fs::path photo;
  float exposure = 0.0f;  // of the copy's raw layer
};

class ThumbnailRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    app = env.make(w);
    library_service(feature::Context(*app)).browser().hooks.render_open_thumbnail = [this](Document copy,
                                                                                          const fs::path& photo) {
      rendered.push_back({photo, copy.layers[0].raw ? copy.layers[0].raw->develop.exposure : 0.0f});
      return true;
    };
  }
  // A raw photo opened from the library and only developed: clean, its settings kept beside the photo.
  uint64_t open_raw(const fs::path& photo) {
    Session s = small_session(photo.filename().string());
    RawLayer raw;
    raw.name = photo.filename().string();
    s.document.layers[0].raw = raw;
    s.document.space = Space::ProPhoto;
    Layer& l = s.document.layers[0];
    l.raw->developed_key = develop_key(*l.raw, s.document.mode, s.document.space, 8, 8);  // shown as set
    s.set_source_path(photo);
    const uint64_t id = app->documents.add_document(std::move(s));
    app->documents.find_document(id)->session.save.saved_state = NO_STATE;
    app->documents.find_document(id)->view_dirty[0] = false;  // its view is on screen: these frames draw none
    return id;
  }
  Layer& raw_layer(uint64_t id) { return app->documents.find_document(id)->session.document.layers[0]; }
  // A development made on the layer: new settings, shown once developed.
  void develop(uint64_t id, float exposure, bool shown) {
    Session& s = app->documents.find_document(id)->session;
    s.history.push("h.test", s.snapshot());
    Layer& l = raw_layer(id);
    l.raw->develop.exposure = exposure;
    const Document& d = s.document;
    if (shown) l.raw->developed_key = develop_key(*l.raw, d.mode, d.space, d.width, d.height);
  }
  // One frame at the given time, the last input at the given time.
  void idle_frame(double now, double last_input, bool held = false) {
    w.now = now;
    w.frame.pointer_held = held;
    app->main_window.set_last_input_at(last_input);
    refresh_open_thumbnails_when_idle(feature::Context(*app, w));
  }

  AppEnv env;
  FakeWindow w;
  std::unique_ptr<App> app;
  std::vector<Rendered> rendered;
};

}  // namespace

TEST_F(ThumbnailRefresh, IdleCleanAndChangedOnlyWithFiveSecondsBetween) {
  const uint64_t id = open_raw("/photos/shot.dng");
  ASSERT_FALSE(app->documents.find_document(id)->session.has_unsaved_changes());
  // A held button or recent input: nothing, however long the button is held.
  idle_frame(100.0, 99.0);
  idle_frame(400.0, 10.0, true);
  idle_frame(100.0, 150.0);  // input stamped later than now counts as just now
  EXPECT_TRUE(rendered.empty());
  // Idle for 1.2 s: the photo's thumbnail is made once, and not again while nothing changes.
  idle_frame(401.25, 400.0);
  ASSERT_EQ(rendered.size(), 1u);
  EXPECT_EQ(rendered[0].photo, "/photos/shot.dng");
  idle_frame(420.0, 400.0);
  EXPECT_EQ(rendered.size(), 1u);
  // A development not yet shown is not drawn; once shown, it waits for 5 s after the last thumbnail.
  develop(id, 1.5f, false);
  idle_frame(430.0, 400.0);
  EXPECT_EQ(rendered.size(), 1u);
  develop(id, 1.5f, true);
  idle_frame(431.0, 400.0);
  ASSERT_EQ(rendered.size(), 2u);
  EXPECT_FLOAT_EQ(rendered[1].exposure, 1.5f);
  develop(id, 0.5f, true);
  idle_frame(435.0, 400.0);
  EXPECT_EQ(rendered.size(), 2u);
  idle_frame(436.0, 400.0);
  ASSERT_EQ(rendered.size(), 3u);
  EXPECT_FLOAT_EQ(rendered[2].exposure, 0.5f);
}

TEST_F(ThumbnailRefresh, UnsavedEditsToolSessionsAndDocumentsWithoutAFileAreLeftAlone) {
  const uint64_t raw = open_raw(env.dir() / "shot.dng");
  app->documents.add_document(small_session("Sample"));  // no file of its own: never drawn
  Session& s = app->documents.find_document(raw)->session;
  edit(s);
  ASSERT_TRUE(s.has_unsaved_changes());
  idle_frame(100.0, 10.0);
  EXPECT_TRUE(rendered.empty());
  s.save.saved_state = s.history.state_id;  // as a save leaves it
  app->documents.find_document(raw)->gradient_live = true;
  idle_frame(200.0, 10.0);
  EXPECT_TRUE(rendered.empty());
  app->documents.find_document(raw)->gradient_live = false;
  idle_frame(300.0, 10.0);
  ASSERT_EQ(rendered.size(), 1u);
  EXPECT_EQ(rendered[0].photo, env.dir() / "shot.dng");
}

TEST_F(ThumbnailRefresh, ClosingATabRedrawsItsThumbnailWithoutWaiting) {
  const uint64_t id = open_raw(env.dir() / "shot.dng");
  idle_frame(100.0, 10.0);
  ASSERT_EQ(rendered.size(), 1u);
  develop(id, 2.0f, true);
  app->documents.close_tab(app->documents.active_tab_index, false);
  EXPECT_EQ(app->documents.tab_count(), 0u);
  ASSERT_EQ(rendered.size(), 2u);
  EXPECT_FLOAT_EQ(rendered[1].exposure, 2.0f);
}

TEST_F(ThumbnailRefresh, WaitsWhileTheDocumentsViewIsStillBeingComposited) {
  // Copying a document of thousands of layers and compositing it beside the view's own composite slowed the
  // frames of the opening: an idle frame is one whose view is done.
  const uint64_t id = open_raw(env.dir() / "shot.dng");
  app->documents.find_document(id)->view_dirty[0] = true;
  idle_frame(100.0, 10.0);
  idle_frame(200.0, 10.0);
  EXPECT_TRUE(rendered.empty());
  app->documents.find_document(id)->view_dirty[0] = false;
  idle_frame(201.0, 10.0);
  ASSERT_EQ(rendered.size(), 1u);
  EXPECT_EQ(rendered[0].photo, env.dir() / "shot.dng");
}

TEST_F(ThumbnailRefresh, AnImagesSavedEditsDrawTheSavedFileNotTheImageTheyCameFrom) {
  // A JPEG opened from the library keeps the file it came from; its edits saved as a layered file are that
  // file's, and the JPEG on disk is unchanged, so its thumbnail must not show them.
  Session s = small_session("red.jpg");
  s.set_source_path(env.dir() / "red.jpg");
  const uint64_t id = app->documents.add_document(std::move(s));
  OpenDocument& od = *app->documents.find_document(id);
  od.view_dirty[0] = false;
  edit(od.session);
  od.session.save.path = env.dir() / "red.psd";
  od.session.save.saved_state = od.session.history.state_id;  // as the save leaves it
  ASSERT_FALSE(od.session.has_unsaved_changes());
  idle_frame(100.0, 10.0);
  ASSERT_EQ(rendered.size(), 1u);
  EXPECT_EQ(rendered[0].photo, env.dir() / "red.psd");
}

// The window sleeps while nothing happens: no frame comes by itself 1.2 s after the last input, nor 5 s after the
// last thumbnail. A thumbnail that is to be drawn asks for the frame in which it may be, and that frame draws
// it; with nothing to draw, no frame is asked for.
TEST_F(ThumbnailRefresh, AThumbnailToDrawAsksForTheFrameItWaitsFor) {
  const uint64_t id = open_raw(env.dir() / "shot.dng");
  idle_frame(100.0, 10.0);
  ASSERT_EQ(rendered.size(), 1u);
  EXPECT_TRUE(w.repaints_after.empty()) << "the thumbnail shows the photo as it is";

  // A development shown 0.2 s after the last input, 1 s after the last thumbnail: drawn at the idle mark, 1 s on.
  develop(id, 1.5f, true);
  w.repaints_after.clear();
  idle_frame(101.0, 100.8);
  EXPECT_EQ(rendered.size(), 1u);
  ASSERT_FALSE(w.repaints_after.empty()) << "the window would sleep past the moment the thumbnail is due";
  EXPECT_NEAR(w.repaints_after.back(), 4.0, 1e-9) << "the five seconds since the last thumbnail are the longer wait";
  idle_frame(101.0 + w.repaints_after.back(), 100.8);
  ASSERT_EQ(rendered.size(), 2u);
  EXPECT_FLOAT_EQ(rendered[1].exposure, 1.5f);

  // Long after the last thumbnail the idle mark alone is waited for.
  develop(id, 0.5f, true);
  w.repaints_after.clear();
  idle_frame(200.0, 199.5);
  ASSERT_FALSE(w.repaints_after.empty());
  EXPECT_NEAR(w.repaints_after.back(), 0.7, 1e-9);
  idle_frame(200.7, 199.5);
  ASSERT_EQ(rendered.size(), 3u);

  // A view still being composited: asked again shortly after, drawn once the view is done.
  develop(id, 1.0f, true);
  app->documents.find_document(id)->view_dirty[0] = true;
  w.repaints_after.clear();
  idle_frame(300.0, 10.0);
  EXPECT_EQ(rendered.size(), 3u);
  ASSERT_FALSE(w.repaints_after.empty());
  EXPECT_LE(w.repaints_after.back(), 1.0);
  app->documents.find_document(id)->view_dirty[0] = false;
  idle_frame(300.0 + w.repaints_after.back(), 10.0);
  ASSERT_EQ(rendered.size(), 4u);

  // Unsaved edits are no thumbnail's: nothing to wait for.
  edit(app->documents.find_document(id)->session);
  w.repaints_after.clear();
  idle_frame(400.0, 399.9);
  idle_frame(410.0, 399.9);
  EXPECT_EQ(rendered.size(), 4u);
  EXPECT_TRUE(w.repaints_after.empty());
}

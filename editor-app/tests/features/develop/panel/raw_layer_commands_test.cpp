// The raw layer commands: a raw layer made an image layer once its full-size development is shown (at once when
// it already is), the failure when it can never be developed, the question when its photo is gone, the sidecar
// its photo keeps; the current development process and the black-and-white switch, each one undo step.
#include <gtest/gtest.h>

#include <fstream>

#include "app_test_support.h"
#include "catalog/files.h"
#include "catalog/jobs.h"
#include "features/develop/panel/raw_layer_commands.h"
#include "composite/develop_slot.h"
#include "develop/sidecar.h"
#include "document/develop_jobs.h"
#include "features/develop/shared/raw_availability.h"
#include "kit/i18n.h"
#include "support/raw_job_fakes.h"
#include "host/services/commands/commands_service.h"

namespace fs = std::filesystem;

namespace {

// Each test builds its own host with one raw photo as layer 0 of the active tab. The helpers look
// the layer up through that tab, so add_raw_photo has to run before session(), layer() or
// current_key().
struct Fixture : TestHost {
  Fixture() {
    // Returning true tells the caller that the job was started, yet its body is dropped. No
    // development finishes by itself here, so a test lets one land by writing developed_key by
    // hand.
    app->background.spawner = [](const std::string&, std::function<void()>) { return true; };  // jobs never run
  }
  // A raw photo of 8 x 8 whose source is `source`, shown developed with its present settings.
  void add_raw_photo(std::shared_ptr<const RawSource> source, std::string name = "IMG_1") {
    Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(8, 8, Rgba16{1000, 2000, 3000, 65535}), name);
    d.layers[0].raw = RawLayer{};
    d.layers[0].raw->source = std::move(source);
    // The same 8 x 8 as the raster above and as the size current_key passes to develop_key; the
    // three have to agree for the keys to be comparable.
    d.layers[0].raw->width = d.layers[0].raw->height = 8;
    app->documents.add_document_tab(std::move(d), name, std::nullopt);
  }
  // Looked up afresh at each call, so the result follows whichever tab is active at that moment.
  Session& session() { return app->documents.active_tab->session; }
  Layer& layer() { return session().document.layers[0]; }
  // A setting changed in the document and its reduced copy: the full-size pixels no longer show it.
  void change_exposure(float ev) {
    // Both copies are written directly, so no undo step is made and developed_key keeps its old
    // value. That leaves the stored key behind the settings, the state in which a conversion has
    // to wait.
    for (Document* d : {&session().document, &session().reduced.document}) d->layers[0].raw->develop.exposure = ev;
  }
  // Computed from the layer's settings at the moment of the call, so take it after the last change
  // of settings. Assigning the result to developed_key is how a test says that the development of
  // these settings is now shown.
  uint64_t current_key() {
    const Document& d = session().document;
    return develop_key(*layer().raw, d.mode, d.space, 8, 8);
  }
  // Compares whole texts in the app's present language. The entire list is searched, so a toast
  // from an earlier step still counts for as long as it stays in the list.
  bool toast(std::string_view key) const {
    const std::string text(i18n::tr(app->lang(), key));
    for (const Toast& t : app->main_window.toasts)
      if (t.text == text) return true;
    return false;
  }
  // Runs only the steps of the Polls stage, once each, without the rest of the frame logic. A
  // waiting conversion and a failed sidecar write are both noticed here, so a test decides exactly
  // when that happens.
  void run_frame_steps() {
    feature::Context c = cx();
    for (auto& step : app->registry.frame_steps(feature::FrameStage::Polls)) step(c);
  }
  // A photo file on disk with a source that knows its path and fingerprint.
  std::shared_ptr<const RawSource> file_source(const fs::path& path) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // fingerprint below is taken from the complete file.
    std::ofstream(path, std::ios::binary) << "raw bytes of a photo";
    auto s = std::make_shared<RawSource>();
    s->path = path.string();
    s->fingerprint = *catalog::file_fingerprint(path);
    s->bytes = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
    s->present = true;
    return s;
  }
};

// Waits until the "developments" thread has written everything sent before.
void flush_developments() {
  // The sending end travels inside the message, and recv blocks until the thread has reached it.
  // Without this wait, a test that reads the sidecar right after the command would race with the
  // write.
  auto [tx, rx] = library::Channel<bool>::make();
  library::send_development(library::DevelopmentsFlush{std::move(tx)});
  (void)rx.recv();
}

}  // namespace

TEST(RawImageLayer, ConvertsAtOnceWhenTheFullSizeDevelopmentIsShown) {
  Fixture f;
  const fs::path photo = f.env.dir().path() / "IMG_1.dng";
  f.add_raw_photo(f.file_source(photo));
  f.layer().raw->geometry.push_back(GeomOp::flip(true));
  f.layer().raw->develop.exposure = 0.75f;
  // Set after the flip and the exposure of 0.75, since the key is computed from the layer as it
  // then is. A key taken before those changes could describe other settings and make the command
  // wait.
  f.layer().raw->developed_key = f.current_key();
  ASSERT_TRUE(f.cx().commands().available(Command::RawImageLayer));
  // Counted beforehand so that the check below measures what the command adds, whatever the
  // history already holds.
  const size_t steps = f.session().history.undo.size();
  f.app->commands.execute(f.w, Command::RawImageLayer);
  EXPECT_FALSE(f.layer().raw) << "converted on the same frame";
  EXPECT_FALSE(f.session().reduced.document.layers[0].raw) << "the reduced twin too";
  EXPECT_FALSE(f.toast("raw.image.layer.wait"));
  EXPECT_TRUE(f.toast("raw.image.layer.done"));
  ASSERT_EQ(f.session().history.undo.size(), steps + 1);
  EXPECT_EQ(f.session().history.undo.back().label, "Convert RAW to image");
  // The development stays with the photo: its sidecar holds the settings and the geometry edits.
  flush_developments();
  // The fingerprint is computed again from the photo on disk. It equals the one file_source
  // stored, as nothing has written to the photo in between.
  const auto kept = load_sidecar_with_fingerprint(photo, *catalog::file_fingerprint(photo));
  ASSERT_TRUE(kept) << "the sidecar was written";
  EXPECT_FLOAT_EQ(kept->develop.exposure, 0.75f);
  ASSERT_EQ(kept->geometry.size(), 1u);
  EXPECT_EQ(kept->geometry[0].kind, GeomOp::Kind::Flip);
  // Undo gives the raw layer back.
  f.app->commands.execute(f.w, Command::Undo);
  ASSERT_TRUE(f.layer().raw);
  EXPECT_FLOAT_EQ(f.layer().raw->develop.exposure, 0.75f);
}

TEST(RawImageLayer, WaitsForTheFullSizeDevelopmentOfThePresentSettings) {
  Fixture f;
  f.add_raw_photo(f.file_source(f.env.dir().path() / "IMG_2.dng"));
  f.change_exposure(1.5f);
  f.app->commands.execute(f.w, Command::RawImageLayer);
  ASSERT_TRUE(f.layer().raw) << "the photo shows earlier settings: it waits";
  EXPECT_TRUE(f.toast("raw.image.layer.wait"));
  // The command leaves its request here as a session id. The fixture drops jobs, so the request
  // stays unanswered until the test sets the key itself.
  ASSERT_TRUE(f.app->development.slots->full_size_for);
  EXPECT_EQ(*f.app->development.slots->full_size_for, f.session().id) << "the scheduler develops at full size now";
  // A poll while the stored key still belongs to the earlier exposure: the wait has to survive it
  // without converting.
  f.run_frame_steps();
  EXPECT_TRUE(f.layer().raw) << "still waiting";
  // The full-size development lands.
  f.layer().raw->developed_key = f.current_key();
  // The command is not executed again; this poll alone finds the stored key equal to the current
  // one and finishes the conversion.
  f.run_frame_steps();
  EXPECT_FALSE(f.layer().raw);
  EXPECT_TRUE(f.toast("raw.image.layer.done"));
  EXPECT_EQ(f.session().paint_target, 0) << "the pixels are edited, not a mask";
}

TEST(RawImageLayer, FailsWithItsToastWhenNothingMayDevelop) {
  Fixture f;
  f.add_raw_photo(f.file_source(f.env.dir().path() / "IMG_3.dng"));
  f.change_exposure(1.0f);
  // The development of these settings failed before: it is not tried again, and nothing else runs.
  f.app->development.jobs->remember_failed_key(f.current_key());
  f.app->commands.execute(f.w, Command::RawImageLayer);
  EXPECT_TRUE(f.toast("raw.image.layer.failed"));
  EXPECT_FALSE(f.toast("raw.image.layer.wait"));
  EXPECT_TRUE(f.layer().raw) << "the layer stays a raw layer";
  // Nothing is pending any more: a later development does not convert it behind the user's back.
  f.layer().raw->developed_key = f.current_key();
  f.run_frame_steps();
  EXPECT_TRUE(f.layer().raw);
}

TEST(RawImageLayer, ALayerDeletedWhileWaitingIsForgottenSilently) {
  Fixture f;
  f.add_raw_photo(f.file_source(f.env.dir().path() / "IMG_4.dng"));
  f.change_exposure(1.0f);
  f.app->commands.execute(f.w, Command::RawImageLayer);
  ASSERT_TRUE(f.toast("raw.image.layer.wait"));
  // Taken after the waiting toast has appeared, so the comparison at the end covers only what the
  // polls add.
  const size_t toasts = f.app->main_window.toasts.size();
  const size_t steps = f.session().history.undo.size();
  // Only the raw part is removed and the layer itself stays; for the pending conversion there is
  // no raw layer left to convert.
  f.session().document.layers[0].raw.reset();
  f.run_frame_steps();
  f.run_frame_steps();
  EXPECT_EQ(f.app->main_window.toasts.size(), toasts);
  EXPECT_EQ(f.session().history.undo.size(), steps);
}

TEST(RawImageLayer, AMissingPhotoAsksAndEnterOrEscapeCancel) {
  Fixture f;
  auto gone = std::make_shared<RawSource>();
  gone->path = (f.env.dir().path() / "moved away.dng").string();
  gone->fingerprint = "0123456789abcdef";
  f.add_raw_photo(gone, "Harbour");
  // The command is executed anew for each key, so each round gets its own question and ends with
  // the layer still raw, ready for the next.
  for (const KeyEvent& key : {KeyEvent::press(Key::Enter), KeyEvent::press(SpecialKey::Escape)}) {
    f.app->commands.execute(f.w, Command::RawImageLayer);
    RawConvertQuestion* q = f.app->dialogs.find<RawConvertQuestion>();
    ASSERT_TRUE(q) << "the photo is nowhere: the user is asked";
    EXPECT_FALSE(f.app->dialogs.holds_user()) << "other commands keep working";
    f.w.frame.events = {key};
    // Dear ImGui needs a display size before NewFrame, and widgets may be submitted only between
    // NewFrame and EndFrame. Nothing is rendered, so EndFrame is enough.
    ImGui::GetIO().DisplaySize = ImVec2(1200, 800);
    ImGui::NewFrame();
    feature::Context c = f.cx();
    EXPECT_TRUE(q->draw(c)) << "the key answers Cancel";
    ImGui::EndFrame();
    // The test calls draw itself, so it also closes the question itself; otherwise the second
    // round's find could return the one already answered.
    f.app->dialogs.close_all_of<RawConvertQuestion>();
    EXPECT_TRUE(f.layer().raw) << "Cancel leaves the layer as it was";
  }
  // Convert anyway: the pixels as they are, and nothing is kept on disk.
  feature::Context c = f.cx();
  // Started directly, without going through the question. The toast expected below is the one for
  // a conversion with nothing kept, not the plain "done".
  raw_image_layer_start(c, f.layer().id, std::nullopt);
  EXPECT_FALSE(f.layer().raw);
  EXPECT_TRUE(f.toast("raw.image.layer.done.alone"));
}

TEST(RawImageLayer, TheQuestionGoesWhenAnotherDocumentIsShown) {
  Fixture f;
  auto gone = std::make_shared<RawSource>();
  gone->fingerprint = "feedface";
  f.add_raw_photo(gone, "First");
  f.app->commands.execute(f.w, Command::RawImageLayer);
  RawConvertQuestion* q = f.app->dialogs.find<RawConvertQuestion>();
  ASSERT_TRUE(q);
  f.add_raw_photo(held_source(), "Second");
  ImGui::GetIO().DisplaySize = ImVec2(1200, 800);
  ImGui::NewFrame();
  feature::Context c = f.cx();
  // This test feeds no key, so the true comes from the change of document and not from an answer.
  EXPECT_TRUE(q->draw(c)) << "dropped without being shown";
  ImGui::EndFrame();
  EXPECT_TRUE(f.app->documents.active_tab->session.document.layers[0].raw);
}

TEST(RawImageLayer, ASidecarThatCannotBeWrittenIsToldNamingThePhoto) {
  Fixture f;
  const fs::path photo = f.env.dir().path() / "Quay.dng";
  f.add_raw_photo(f.file_source(photo));
  // A folder in the sidecar's place: the write cannot replace it.
  fs::create_directories(sidecar_path(photo) / "in the way");
  f.app->commands.execute(f.w, Command::RawImageLayer);
  // The conversion does not depend on the sidecar: the layer is an image layer even though the
  // write fails.
  EXPECT_FALSE(f.layer().raw);
  // Flush first, then poll: the write has to have failed on its thread before a frame step can
  // turn the failure into a toast.
  flush_developments();
  f.run_frame_steps();
  EXPECT_TRUE(f.toast("raw.image.layer.done"));
  // The name told is the file's, with its extension, and not the layer's, which is "IMG_1" here.
  const std::string told = i18n::tr_args(f.app->lang(), "sidecar.failed", {std::string("Quay.dng")});
  bool found = false;
  for (const Toast& t : f.app->main_window.toasts) found = found || (t.text == told && t.error);
  EXPECT_TRUE(found) << "the failed write is told as an error naming the photo";
}

TEST(RawProcess, MovesToTheCurrentProcessAsOneStep) {
  Fixture f;
  f.add_raw_photo(held_source());
  f.layer().raw->develop.process = 0;
  // The reduced copy starts at 0 as well, so the 4 expected in it later can only come from the
  // command.
  f.session().reduced.document.layers[0].raw->develop.process = 0;
  ASSERT_TRUE(f.cx().commands().available(Command::RawProcess));
  const size_t steps = f.session().history.undo.size();
  f.app->commands.execute(f.w, Command::RawProcess);
  EXPECT_EQ(f.layer().raw->develop.process, 4);
  EXPECT_EQ(f.session().reduced.document.layers[0].raw->develop.process, 4) << "the reduced twin follows";
  ASSERT_EQ(f.session().history.undo.size(), steps + 1);
  EXPECT_EQ(f.session().history.undo.back().label, "Current development process");
  EXPECT_FALSE(f.cx().commands().available(Command::RawProcess)) << "nothing newer to move to";
  f.app->commands.execute(f.w, Command::Undo);
  EXPECT_EQ(f.layer().raw->develop.process, 0);
}

TEST(RawBw, SwitchesBetweenColourAndBlackAndWhite) {
  Fixture f;
  f.add_raw_photo(held_source());
  ASSERT_TRUE(f.cx().commands().available(Command::RawBw));
  const size_t steps = f.session().history.undo.size();
  f.app->commands.execute(f.w, Command::RawBw);
  ASSERT_TRUE(f.layer().raw->develop.bw);
  EXPECT_EQ(*f.layer().raw->develop.bw, Bw{}) << "fresh black-and-white settings";
  EXPECT_EQ(f.session().history.undo.size(), steps + 1);
  EXPECT_EQ(f.session().history.undo.back().label, "Develop in Black & White");
  f.app->commands.execute(f.w, Command::RawBw);
  EXPECT_FALSE(f.layer().raw->develop.bw) << "twice returns to colour";
  // The monochrome look of earlier versions goes back to colour with the standard look.
  f.layer().raw->develop.look = Look::Monochrome;
  // Here bw is empty and only the look makes the photo monochrome. The command treats that as
  // black and white already, so it resets the look instead of filling bw.
  f.app->commands.execute(f.w, Command::RawBw);
  EXPECT_FALSE(f.layer().raw->develop.bw);
  EXPECT_EQ(f.layer().raw->develop.look, Look::Standard);
  // A monochrome sensor in black and white cannot go back to colour.
  f.layer().raw->shot.mono = true;
  f.layer().raw->develop.bw = Bw{};
  EXPECT_FALSE(f.cx().commands().available(Command::RawBw));
  const size_t before = f.session().history.undo.size();
  feature::Context c = f.cx();
  // Called directly, past the availability test of the command, to show that the function itself
  // also refuses: bw stays set and no undo step is added.
  raw_to_bw_command(c);
  EXPECT_TRUE(f.layer().raw->develop.bw);
  EXPECT_EQ(f.session().history.undo.size(), before);
}

TEST(RawDuplicateBw, AddsABlackAndWhiteCopyAboveAsOneStep) {
  for (const Lang lang : {Lang::En, Lang::Es}) {
    Fixture f;
    // Set before the command runs, because the layer name and the undo label are written in the
    // language of that moment and stay as stored text.
    f.app->settings.lang = lang;
    f.add_raw_photo(held_source());
    const size_t steps = f.session().history.undo.size();
    f.app->commands.execute(f.w, Command::RawDuplicateBw);
    const Document& d = f.session().document;
    ASSERT_EQ(d.layers.size(), 2u);
    EXPECT_EQ(d.active, 1u) << "the copy is the active layer";
    EXPECT_EQ(d.layers[1].name, "IMG_1 " + std::string(i18n::tr(static_cast<uint8_t>(lang), "layer.bw.suffix")));
    ASSERT_TRUE(d.layers[1].raw && d.layers[1].raw->develop.bw);
    EXPECT_FALSE(d.layers[0].raw->develop.bw) << "the colour layer stays in colour";
    EXPECT_EQ(f.session().history.undo.size(), steps + 1);
    EXPECT_EQ(f.session().history.undo.back().label, std::string(i18n::tr(static_cast<uint8_t>(lang), "cmd.raw.duplicate.bw")));
    // The copy is in black and white already: no second copy of it is offered.
    EXPECT_FALSE(f.cx().commands().available(Command::RawDuplicateBw));
  }
}

TEST(RawCommands, AvailabilityFollowsTheActiveRawLayer) {
  struct Case {
    const char* what;
    std::function<void(Fixture&)> set;
    // The rows below fill these by position. All six are plain bools, so a swapped pair would
    // still compile; keep the order when adding a column.
    bool image_layer, process, bw, panel, zones, duplicate_bw;
  };
  const std::vector<Case> cases = {
      {"colour photo, process 1", [](Fixture&) {}, true, true, true, false, false, true},
      {"process 4", [](Fixture& f) { f.layer().raw->develop.process = 4; }, true, false, true, false, false, true},
      {"process 3 with noise reduction", [](Fixture& f) {
         // Process 3 alone does not decide whether the move is offered: with noise_luma at 10 it
         // is, while the next row, process 3 in black and white, expects false.
         f.layer().raw->develop.process = 3;
         f.layer().raw->develop.noise_luma = 10;
       }, true, true, true, false, false, true},
      {"process 3 in black and white", [](Fixture& f) {
         f.layer().raw->develop.process = 3;
         f.layer().raw->develop.bw = Bw{};
       }, true, false, true, true, true, false},
      {"black and white, shown", [](Fixture& f) {
         f.layer().raw->develop.bw = Bw{};
         f.layer().raw->developed_key = f.current_key();
       }, true, true, true, true, true, false},
      {"black and white, being developed again", [](Fixture& f) {
         f.layer().raw->develop.bw = Bw{};
         // Only developed_key differs from the row above, and the six answers are the same:
         // availability does not depend on the development being up to date.
         f.layer().raw->developed_key = 12345;
       }, true, true, true, true, true, false},
      {"earlier monochrome", [](Fixture& f) { f.layer().raw->develop.look = Look::Monochrome; }, true, true, true,
       false, false, true},
      {"monochrome sensor in black and white", [](Fixture& f) {
         // The one row where panel and zones differ: switching back to colour and the panel are
         // refused, the zones stay. The overlay is therefore expected through the zones alone,
         // false || true.
         f.layer().raw->shot.mono = true;
         f.layer().raw->develop.bw = Bw{};
       }, true, true, false, false, true, false},
      {"film scan", [](Fixture& f) { f.layer().raw->develop.scan = true; }, true, true, false, false, false, false},
      {"photo that cannot be decoded", [](Fixture& f) {
         // The empty source replaces the held one, so black and white is set but neither panel nor
         // zones are offered. Making an image layer still is.
         f.layer().raw->source = std::make_shared<RawSource>();
         f.layer().raw->develop.bw = Bw{};
       }, true, true, false, false, false, false},
      {"mask edited", [](Fixture& f) { f.session().paint_target = 1; }, false, false, false, false, false, true},
      {"plain layer", [](Fixture& f) { f.layer().raw.reset(); }, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    // A new fixture for each row keeps one row's settings out of the next. The photo has to be
    // added before set runs, as the lambdas reach into its layer.
    Fixture f;
    f.add_raw_photo(held_source());
    c.set(f);
    const feature::Context cx = f.cx();
    EXPECT_EQ(cx.commands().available(Command::RawImageLayer), c.image_layer) << c.what;
    EXPECT_EQ(cx.commands().available(Command::RawProcess), c.process) << c.what;
    EXPECT_EQ(cx.commands().available(Command::RawBw), c.bw) << c.what;
    EXPECT_EQ(cx.commands().available(Command::RawDuplicateBw), c.duplicate_bw) << c.what;
    EXPECT_EQ(feature::raw_bw_panel_available(cx), c.panel) << c.what;
    EXPECT_EQ(feature::raw_bw_zones_available(cx), c.zones) << c.what;
    EXPECT_EQ(feature::raw_bw_overlay_available(cx), c.panel || c.zones) << c.what;
    // The four view commands answer by the two tests.
    EXPECT_EQ(cx.commands().available(Command::RawBwPhoto), c.panel) << c.what;
    EXPECT_EQ(cx.commands().available(Command::RawBwFamilies), c.panel) << c.what;
    EXPECT_EQ(cx.commands().available(Command::RawBwZonesPhoto), c.zones) << c.what;
    EXPECT_EQ(cx.commands().available(Command::RawBwZoneMap), c.zones) << c.what;
  }
}

TEST(RawImageLayer, ALinkPlantedAtTheSidecarIsReplacedNotFollowed) {
  Fixture f;
  const fs::path photo = f.env.dir().path() / "Pier.dng";
  const fs::path victim = f.env.dir().path() / "victim.txt";
  std::ofstream(victim) << "keep me";
  f.add_raw_photo(f.file_source(photo));
  // The link has to be in place before the command runs, so that the sidecar's writer meets it at
  // its destination.
  fs::create_symlink(victim, sidecar_path(photo));
  f.app->commands.execute(f.w, Command::RawImageLayer);
  flush_developments();
  std::ifstream in(victim);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "keep me");
  // is_symlink examines the path itself and not its target, so this fails if the link survived,
  // even where a sidecar can be read through it.
  EXPECT_FALSE(fs::is_symlink(sidecar_path(photo)));
  EXPECT_TRUE(load_sidecar_with_fingerprint(photo, *catalog::file_fingerprint(photo)));
}

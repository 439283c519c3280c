// Cut, Copy, Copy Merged, Paste and Check for Updates through the App's command executor: the App behind the
// clipboard service (a fake clipboard), the background copy answering through the App's own operation poll, and
// the update check's worker, schedule and toasts on the frame logic.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "commands/app_commands.h"
#include "app_test_support.h"
#include "canvas/canvas_view.h"
#include "features/library/library_browser.h"
#include "services/clipboard_feature.h"
#include "services/clipboard_image.h"
#include "services/clipboard_x11.h"
#include "commands_https_server.h"
#include "fake_clipboard.h"
#include "features/develop/shared/develop_copies.h"
#include "kit/i18n.h"
#include "panels/main_window.h"
#include "features/library/library_service.h"

namespace fs = std::filesystem;

namespace {

// The copy into a std::string gives expectations the same type as the toast and label text they
// are compared with.
std::string en(std::string_view key) { return std::string(i18n::tr(i18n::ENGLISH, key)); }

// Puts a FakeClipboard into the App's clipboard state before a command can run and keeps a second
// pointer to it. A test sets through clip what Paste will read or whether a write fails, and looks
// there afterwards at what Copy wrote.
struct Fixture : TestHost {
  std::shared_ptr<FakeClipboard> clip = std::make_shared<FakeClipboard>();

  Fixture() {
    clipboard_feature().access = clip;
  }
  // Opaque pixels whose red and green carry x and y.
  Session& add(uint64_t wd = 40, uint64_t ht = 30) {
    app->documents.add_document_tab(Document::new_with_layer(from_fn<Rgba16>(wd, ht, Rgba16{},
                                                                   [](uint64_t x, uint64_t y) {
                                                                     // Multiplying by 257 spreads an 8-bit value over 16
                                                                     // bits: 255 becomes 65535, and x = 10 becomes 2570,
                                                                     // which is 10 again in the clipboard's 8-bit pixels.
                                                                     // The values repeat every 256 pixels, so in wider
                                                                     // pictures a colour no longer names one column.
                                                                     return Rgba16{uint16_t((x % 256) * 257),
                                                                                   uint16_t((y % 256) * 257), 0,
                                                                                   65535};
                                                                   }),
                                                   "base"),
                          "doc", std::nullopt);
    // The reference is to the active tab's session, so it has to be used with care once a test
    // adds or activates another tab.
    return app->documents.active_tab->session;
  }
  Session& s() { return app->documents.active_tab->session; }
  ClipboardFeature& clipboard_feature() { return feature::Context(*app).state<ClipboardFeature>(); }
  // A failed ASSERT returns from this helper only: the command is not executed, but the calling
  // test goes on with its next line.
  void run(Command c) {
    ASSERT_TRUE(app->commands.available(c)) << command::label_key(c);
    app->commands.execute(w, c);
  }
  // Moves the clock by 0.05 seconds and runs one pass of the App's logic. Work put off to the next
  // frame and answers from other threads show up only after such a pass.
  void frame() {
    w.now += 0.05;
    app->logic(w);
  }
  // Pairs each text with its error flag, so that one comparison with a list checks wording, kind,
  // order and that no further toast is there.
  std::vector<std::pair<std::string, bool>> toasts() const {
    std::vector<std::pair<std::string, bool>> out;
    for (const Toast& t : app->main_window.toasts) out.emplace_back(t.text, t.error);
    return out;
  }
};

TEST(ClipboardCommands, CopyThenPasteLandsOverTheCopiedAreaAsOneStep) {
  Fixture f;
  Session& s = f.add();
  // The four numbers are two corners, with the right and bottom edges left out: 20 - 10 gives 10
  // columns and 15 - 5 gives 10 rows. Pixel (19, 14) is therefore the last one copied, and x = 9
  // and x = 20 lie just outside.
  s.set_selection(Shape{Shape::Rect{10, 5, 20, 15}});
  // Counted after the selection is set, so that the comparisons below see only steps made by the
  // copy and the paste.
  const size_t steps = s.history.undo.size();
  f.run(Command::Copy);
  ASSERT_EQ(f.clip->writes, 1);
  EXPECT_EQ(f.clip->picture->value().width, 10u);
  EXPECT_EQ(f.clip->picture->value().rgba[0], 10) << "red carries x of the area's corner";
  // The origin holds width, height, x and y of the copied area, here 10 by 10 at (10, 5). The
  // pasted layer's pixels are expected at that same place further down.
  EXPECT_EQ(f.clipboard_feature().origin, (ClipOrigin{10, 10, 10, 5}));
  EXPECT_EQ(s.history.undo.size(), steps) << "a copy pushes no step";
  EXPECT_TRUE(f.toasts().empty());

  f.run(Command::Paste);
  ASSERT_EQ(f.s().document.layers.size(), 2u);
  const Layer& pasted = f.s().document.layers[1];
  EXPECT_EQ(pasted.name, en("clip.layer"));
  EXPECT_EQ(f.s().history.undo.size(), steps + 1);
  EXPECT_EQ(f.s().history.undo.back().label, en("h.place"));
  EXPECT_EQ(pasted.pixels()->pixel_at(10, 5), f.s().document.layers[0].pixels()->pixel_at(10, 5));
  EXPECT_EQ(pasted.pixels()->pixel_at(19, 14), f.s().document.layers[0].pixels()->pixel_at(19, 14));
  EXPECT_EQ(pasted.pixels()->pixel_at(9, 5).a, 0) << "outside the copied area the layer is transparent";
  EXPECT_EQ(pasted.pixels()->pixel_at(20, 14).a, 0);
  // The undo comes after the pixel checks because pasted refers to an element of the layer list
  // that this removes.
  f.s().undo();
  EXPECT_EQ(f.s().document.layers.size(), 1u);
}

TEST(ClipboardCommands, CutDeletesOnTheNextFrameUnlessWritingFails) {
  for (bool write_fails : {false, true}) {
    SCOPED_TRACE(write_fails ? "write fails" : "write succeeds");
    Fixture f;
    Session& s = f.add();
    // Covers x and y from 0 to 3, so (1, 1) is a pixel to be cut and (5, 5) one that has to
    // survive.
    s.set_selection(Shape{Shape::Rect{0, 0, 4, 4}});
    if (write_fails) f.clip->write_error = "no owner";
    const size_t steps = s.history.undo.size();
    f.run(Command::Cut);
    // Cut only asks for the copy here. The deletion waits for a logic pass, which is why the pixel
    // is read both before and after frame().
    EXPECT_EQ(f.s().document.layers[0].pixels()->pixel_at(1, 1).a, 65535) << "nothing is deleted at once";
    f.frame();
    const uint16_t alpha = f.s().document.layers[0].pixels()->pixel_at(1, 1).a;
    if (write_fails) {
      EXPECT_EQ(alpha, 65535);
      // Had the deletion gone ahead after a failed write, the pixels would be neither in the layer
      // nor on the clipboard.
      EXPECT_EQ(f.s().history.undo.size(), steps);
      // An origin is recorded only for a copy that reached the clipboard.
      EXPECT_FALSE(f.clipboard_feature().origin);
      EXPECT_EQ(f.toasts(), (std::vector<std::pair<std::string, bool>>{{en("clip.copy.failed"), true}}));
    } else {
      EXPECT_EQ(alpha, 0);
      EXPECT_EQ(f.s().document.layers[0].pixels()->pixel_at(5, 5).a, 65535);
      ASSERT_EQ(f.s().history.undo.size(), steps + 1);
      EXPECT_EQ(f.s().history.undo.back().label, en("h.delete"));
    }
  }
}

// The large copy is prepared on the thread "operation"; its answer comes back through the App's own poll.
TEST(ClipboardCommands, LargeCopyAnswersThroughTheAppsOperationPoll) {
  for (bool write_fails : {false, true}) {
    SCOPED_TRACE(write_fails ? "write fails" : "write succeeds");
    Fixture f;
    // 2000 by 2001 is 4,002,000 pixels, enough for Copy to go to the background, whereas the 40 by
    // 30 document of the other tests is copied within the command itself.
    f.add(2000, 2001);
    if (write_fails) f.clip->write_error = "no owner";
    f.run(Command::Copy);
    // Stops the test here if the copy ran at once, since the next line reads through the
    // operation.
    ASSERT_TRUE(f.app->background.operation);
    EXPECT_EQ(f.app->background.operation->label, en("op.copy"));
    EXPECT_FALSE(f.app->commands.available(Command::Paste)) << "the running copy holds the App";
    // The thread's answer is taken in by a logic pass, so the loop has to run frames and not just
    // wait. The sleep gives the thread time, and 2000 rounds of 5 ms end the wait after roughly
    // ten seconds if no answer comes.
    for (int i = 0; i < 2000 && f.app->background.operation; ++i) {
      f.frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(f.app->background.operation);
    // The fake counts the attempt, so the number is 1 whether or not the write succeeds.
    EXPECT_EQ(f.clip->writes, 1);
    if (write_fails) {
      EXPECT_FALSE(f.clipboard_feature().origin);
      EXPECT_EQ(f.toasts(), (std::vector<std::pair<std::string, bool>>{{en("clip.copy.failed"), true}}));
    } else {
      // With no selection the whole document is copied, so the area starts at (0, 0).
      EXPECT_EQ(f.clipboard_feature().origin, (ClipOrigin{2000, 2001, 0, 0}));
      EXPECT_EQ(f.clip->picture->value().rgba.size(), 2000u * 2001u * 4u);
      EXPECT_TRUE(f.toasts().empty());
    }
  }
}

TEST(ClipboardCommands, PasteOfFilesAndPicturesAndItsRefusals) {
  // The byte count is given apart from the size so that a case can hand over too little data: 4 by
  // 4 pixels need 4 * 4 * 4 = 64 bytes, and the case below passes 63.
  auto picture = [](uint32_t w, uint32_t h, size_t bytes) {
    return Result<ClipPicture, ClipReadError>(ClipPicture{w, h, std::vector<uint8_t>(bytes, 200)});
  };
  struct Case {
    const char* what;
    bool document;
    std::function<void(FakeClipboard&)> clip;
    const char* toast;  // error toast key, or null
    // Null marks a refusal, for which the loop itself checks that tabs, open queue, layers and
    // history are unchanged.
    std::function<void(Fixture&)> check;
  } cases[] = {
      {"empty clipboard", true, [](FakeClipboard&) {}, "clip.empty", nullptr},
      {"clipboard that cannot be opened", true, [](FakeClipboard& c) { c.can_open = false; }, "clip.empty", nullptr},
      {"too large a picture", true,
       [](FakeClipboard& c) { c.picture = Result<ClipPicture, ClipReadError>(fail(ClipReadError::TooLarge)); },
       "err.too_large", nullptr},
      {"too few bytes are ignored", true, [&](FakeClipboard& c) { c.picture = picture(4, 4, 63); }, nullptr, nullptr},
      {"files become layers of the active document", true,
       [](FakeClipboard& c) { c.files = {"/p/a.png", "/p/notes.txt", "/p/B.JPG"}; }, nullptr,
       [](Fixture& f) {
         const uint64_t id = f.app->documents.active_tab->id();
         // The text file is dropped, the upper-case extension is accepted and the order of the
         // list is kept. Each request names the tab it is meant for by its id.
         EXPECT_EQ(f.app->files.open_queue, (std::deque<OpenRequest>{{"/p/a.png", OpenKind::PlaceInto, id},
                                                                {"/p/B.JPG", OpenKind::PlaceInto, id}}));
       }},
      {"files open as documents with none open", false,
       [](FakeClipboard& c) { c.files = {"/p/a.png", "/p/notes.txt", "/p/B.JPG"}; }, nullptr,
       [](Fixture& f) {
         // The same list without a document gives ordinary open requests, whose tab id stays 0.
         EXPECT_EQ(f.app->files.open_queue,
                   (std::deque<OpenRequest>{{"/p/a.png", OpenKind::Open, 0}, {"/p/B.JPG", OpenKind::Open, 0}}));
       }},
      {"a picture with no document becomes an unsaved tab", false,
       [&](FakeClipboard& c) { c.picture = picture(6, 5, 6 * 5 * 4); }, nullptr,
       [](Fixture& f) {
         // Has to hold before the lines below, which all read through the active tab.
         ASSERT_TRUE(f.app->documents.active_tab);
         EXPECT_EQ(f.app->documents.active_tab->name(), "Pasted");
         ASSERT_EQ(f.s().document.layers.size(), 1u);
         EXPECT_EQ(f.s().document.layers[0].name, "Background");
         EXPECT_EQ(f.s().document.width, 6u);
         EXPECT_TRUE(f.s().has_unsaved_changes());
         EXPECT_TRUE(Documents::has_pending_work(*f.app->documents.active_tab)) << "closing it asks first";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new App for every case keeps queued files, tabs and toasts of one case out of the next.
    Fixture f;
    if (c.document) f.add();
    c.clip(*f.clip);
    const size_t tabs = f.app->documents.tab_count();
    // Without a document there is no session to ask, so the count is read only when the case has
    // added one.
    const size_t steps = c.document ? f.s().history.undo.size() : 0;
    f.run(Command::Paste);
    if (c.toast) {
      EXPECT_EQ(f.toasts(), (std::vector<std::pair<std::string, bool>>{{en(c.toast), true}}));
    } else {
      EXPECT_TRUE(f.toasts().empty());
    }
    if (c.check) {
      c.check(f);
    } else {
      // A refusal changes nothing.
      EXPECT_EQ(f.app->documents.tab_count(), tabs);
      EXPECT_TRUE(f.app->files.open_queue.empty());
      if (c.document) {
        EXPECT_EQ(f.s().document.layers.size(), 1u);
        EXPECT_EQ(f.s().history.undo.size(), steps);
      }
    }
  }
}

// The App's own clipboard (X11, made on first use) with xclip as the other program, on the test run's display.
TEST(ClipboardCommands, AppsOwnClipboardAgainstAnotherProgram) {
  // The variable is tested first, so the shell is not started when there is no display.
  if (!std::getenv("DISPLAY") || std::system("command -v xclip >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs an X display and xclip";
  // The clipboard tests of this run take turns on the display's one clipboard.
  const int lock = ::open("/tmp/kestrava-clipboard-tests.lock", O_RDWR | O_CREAT, 0666);
  ASSERT_GE(lock, 0);
  // Blocks until no other holder of the lock file is left. The lock goes when the descriptor is
  // closed at the end of the test.
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  {
    // The inner block destroys the App, and its clipboard with it, before the lock is given up, so
    // the next test to take its turn does not meet this one's selection.
    Fixture f;
    // With the fake gone, the next Copy has to make the real clipboard, which the cast to
    // X11Clipboard further down confirms.
    f.clipboard_feature().access.reset();
    f.add();
    // The area is 9 - 3 = 6 wide and 8 - 4 = 4 high, and its first pixel has red 3 and green 4.
    // The decoded PNG is checked against these numbers.
    f.s().set_selection(Shape{Shape::Rect{3, 4, 9, 8}});
    f.run(Command::Copy);
    EXPECT_TRUE(f.toasts().empty());
    TempDir dir;
    const fs::path out = dir / "out.png";
    // This thread waits inside std::system while xclip asks for the picture, so the App's
    // clipboard has to answer without a frame being run. The timeout turns a missing answer into a
    // failed command instead of a hang.
    ASSERT_EQ(std::system(("timeout 10 xclip -selection clipboard -t image/png -o > '" + out.string() + "'").c_str()),
              0);
    const std::string bytes = read_text(out);
    auto pic = clip_image::decode_png(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->width, 6u);
    EXPECT_EQ(pic->height, 4u);
    EXPECT_EQ(pic->rgba[0], 3) << "red carries x of the area's corner";
    EXPECT_EQ(pic->rgba[1], 4) << "green carries y";
    // Another program's file list becomes layers of the active document.
    write_text(dir / "list.txt", "file:///tmp/one.png\r\nfile:///tmp/two%20words.txt\r\n");
    // xclip stays in the background to serve the list after the command has returned, hence the
    // redirected input and output.
    ASSERT_EQ(std::system(("xclip -selection clipboard -t text/uri-list -i '" + (dir / "list.txt").string() +
                           "' </dev/null >/dev/null 2>&1")
                              .c_str()),
              0);
    // Asked for by its concrete type because the wait below needs to know who owns the selection.
    auto* x11 = dynamic_cast<X11Clipboard*>(f.clipboard_feature().access.get());
    ASSERT_NE(x11, nullptr) << "the copy made the X11 clipboard";
    // Losing the selection reaches the App a little after xclip has taken it. Pasting earlier
    // could still find the App's own picture, so this waits for up to 300 rounds of 10 ms, about
    // three seconds.
    for (int i = 0; i < 300 && x11->owns_selection(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    f.run(Command::Paste);
    // The file is only queued at this point, and the picture copied earlier must not have been
    // pasted in its place.
    EXPECT_EQ(f.s().document.layers.size(), 1u);
    EXPECT_EQ(f.app->files.open_queue,
              (std::deque<OpenRequest>{{"/tmp/one.png", OpenKind::PlaceInto, f.app->documents.active_tab->id()}}));
    // Taking the selection back ends the other program.
    f.run(Command::Copy);
  }
  ::close(lock);
}

// ---------------------------------------------------------------------------------------------------------------
// Opening paths while the App is busy.

TEST(OpenPath, HeldBackWhileBusyNeverWhileRecoveryCopiesAreOfferedAndActivatesWhatOpenedMeanwhile) {
  Fixture f;
  // Gives the first tab the path that is asked for later. The second tab is then added and becomes
  // the active one, at index 1.
  f.add().save.path = "/p/a.psd";
  f.add();
  // Busy with a question: held back, and on the first free frame a file that is open by then activates its tab.
  f.app->dialogs.open(std::make_unique<QuitQuestion>());
  f.app->files.open_path("/p/a.psd");
  f.app->files.open_path("/p/b.psd");
  // The queue stays empty because both paths wait in pending_opens as long as the question is
  // open.
  EXPECT_TRUE(f.app->files.open_queue.empty());
  // A frame with the question still open must not let the waiting paths through.
  f.frame();
  EXPECT_EQ(f.app->documents.active_tab_index, 1u);
  f.app->dialogs.close_all_of<QuitQuestion>();
  f.frame();
  // The first path belongs to tab 0, which is activated, so only the second path is left to be
  // queued.
  EXPECT_EQ(f.app->documents.active_tab_index, 0u);
  ASSERT_EQ(f.app->files.open_queue.size(), 1u);
  EXPECT_EQ(f.app->files.open_queue[0].path, "/p/b.psd");
  EXPECT_TRUE(f.app->files.pending_opens.empty());
  // The recovery prompt listing copies holds nothing back, even with another busy state.
  f.app->files.open_queue.clear();
  f.app->dialogs.open(
      std::make_unique<RecoveryPrompt>(std::vector<recovery::RecoveryCopy>{{"/r/copy.psd", "copy", 1}}));
  f.app->dialogs.open(std::make_unique<QuitQuestion>());
  f.app->files.open_path("/r/copy.psd");
  // The path went straight to the open queue although the quit question is open too.
  EXPECT_TRUE(f.app->files.pending_opens.empty());
  ASSERT_EQ(f.app->files.open_queue.size(), 1u);
  EXPECT_EQ(f.app->files.open_queue[0].path, "/r/copy.psd");
  f.app->dialogs.close_all_of<QuitQuestion>();
  f.app->dialogs.close_all_of<RecoveryPrompt>();
}

// ---------------------------------------------------------------------------------------------------------------
// View, guide, path and comparison commands.

TEST(ViewCommands, RulersGuidesPathsAndComparison) {
  Fixture f;
  Session& s = f.add();
  f.run(Command::Rulers);
  f.run(Command::Guides);
  f.run(Command::RulerIn);
  EXPECT_TRUE(f.app->settings.rulers);
  // Guides start out shown, so running the command once hides them.
  EXPECT_TRUE(f.app->settings.guides_hidden);
  EXPECT_EQ(f.app->settings.ruler_unit, RulerUnit::In);
  // Clear Guides empties the active tab's guides only, with no undo step.
  const uint64_t first = f.app->documents.active_tab->id();
  // The state is made by hand because the next lines put guides into it directly, each list under
  // its tab's id.
  f.app->view.canvas_state() = std::make_shared<CanvasState>();
  f.app->view.canvas_state()->tab(first).guides.guides = {Guide{1, 2, 0}, Guide{3, 4, 0}};
  f.add();
  f.app->view.canvas_state()->tab(f.app->documents.active_tab->id()).guides.guides = {Guide{5, 6, 0}};
  f.run(Command::GuidesClear);
  EXPECT_TRUE(f.app->view.canvas_state()->tab(f.app->documents.active_tab->id()).guides.guides.empty());
  // With its list empty the active tab has nothing to clear, although the other tab still has two
  // guides.
  EXPECT_FALSE(f.app->commands.available(Command::GuidesClear));
  EXPECT_EQ(f.app->view.canvas_state()->tab(first).guides.guides.size(), 2u);
  EXPECT_TRUE(f.s().history.undo.empty());
  f.app->documents.activate_tab(0);
  // From here on the test changes the document through s while the commands work on the active
  // tab, so the two have to be the same session.
  ASSERT_EQ(&f.s(), &s);
  // Delete path: one step that Undo takes back.
  s.paths.push_back(Path{{PathKnot{}, PathKnot{}}, false});
  f.run(Command::PathDelete);
  EXPECT_TRUE(s.paths.empty());
  EXPECT_EQ(s.history.undo.back().label, "Delete path");
  s.undo();
  EXPECT_EQ(s.paths.size(), 1u);
  // Before/after on a raw layer: on, then off again; the bar view replaces it.
  s.document.layers[0].raw = RawLayer{};
  // A reference, so each check below reads the mode the latest command left behind.
  CompareMode& mode = f.app->view.canvas_state()->tab(first).compare.mode;
  f.run(Command::CompareBefore);
  EXPECT_EQ(mode, CompareMode::Before);
  // Goes from Before directly to Split. Only repeating the command of the current mode turns the
  // comparison off.
  f.run(Command::CompareSplit);
  EXPECT_EQ(mode, CompareMode::Split);
  f.run(Command::CompareSplit);
  EXPECT_EQ(mode, CompareMode::Off);
  s.paint_target = 1;
  EXPECT_FALSE(f.app->commands.available(Command::CompareBefore)) << "not while painting on the mask";
}

// Select all and Deselect act on the library's photos while it is shown, with no document open.
TEST(ViewCommands, LibrarySelectionAndDevelopmentCopy) {
  Fixture f;
  feature::Context(*f.app).library().show(true);
  library::LibraryView& view = library_service(feature::Context(*f.app)).browser_state().view;
  std::vector<library::PhotoRecord> records(3);
  for (int64_t i = 0; i < 3; ++i) {
    // Ids start at 1, so the three photos are 1, 2 and 3, the set that Select All has to produce.
    records[size_t(i)].id = i + 1;
    records[size_t(i)].path = "/p/" + std::to_string(i) + ".jpg";
  }
  view.set_records(records);
  f.run(Command::SelectAll);
  EXPECT_EQ(view.selected, (std::set<int64_t>{1, 2, 3}));
  // Copying development settings needs a current photo; pasting needs something copied.
  EXPECT_FALSE(f.app->commands.available(Command::DevelopCopy));
  // Selecting photos did not make one of them current, so the test names one itself.
  view.current = 2;
  EXPECT_TRUE(f.app->commands.available(Command::DevelopCopy));
  EXPECT_FALSE(f.app->commands.available(Command::DevelopPaste));
  // A default PresetFile is enough: what counts is that something was copied, not what it
  // contains.
  feature::Context(*f.app).state<feature::DevelopCopies>().develop_clipboard = PresetFile{};
  EXPECT_TRUE(f.app->commands.available(Command::DevelopPaste));
  f.run(Command::Deselect);
  EXPECT_TRUE(view.selected.empty());
  f.app->main_window.set_text_focus(true);
  EXPECT_FALSE(f.app->commands.available(Command::SelectAll)) << "typing in a field keeps its own Ctrl+A";
}

// ---------------------------------------------------------------------------------------------------------------
// Check for Updates.

// Workers the App starts, their senders kept so that the test answers for them.
struct Workers {
  std::vector<UpdateChannel::Sender> senders;
  // The function keeps a pointer to this object, so Workers has to be there whenever a check
  // starts. Returning true reports a started worker, and the check then stays in flight until the
  // test sends an answer through the kept sender.
  std::function<bool(UpdateChannel::Sender)> starter() {
    return [this](UpdateChannel::Sender s) {
      senders.push_back(std::move(s));
      return true;
    };
  }
};

// Only the version matters to these tests; the other fields are fixed filler.
Release release(const std::string& version) { return Release{version, 1, "https://h/a", {"", "notes"}}; }

UpdateFeature& update_feature(App& app) { return feature::Context(app).state<UpdateFeature>(); }

// Null when no release is on offer. Otherwise the pointer leads into the App's own state, so it
// should be fetched again after each frame.
const Release* button_release(App& app) {
  const UpdateCheck& check = update_feature(app).check;
  return check.update_release ? &*check.update_release : nullptr;
}

TEST(UpdateCommands, ManualCheckGivesOneToastAndTheButtonOffersTheRelease) {
  Fixture f;
  Workers workers;
  update_feature(*f.app).worker = workers.starter();
  // Turns the automatic checks off, which leaves the manual command working and keeps further
  // workers and answers out of the counts.
  f.app->settings.check_updates = false;
  f.add();
  f.run(Command::UpdatesCheck);
  f.run(Command::UpdatesCheck);
  ASSERT_EQ(workers.senders.size(), 1u) << "one check in flight";
  // A frame without an answer must neither show a toast nor offer a release.
  f.frame();
  EXPECT_TRUE(f.toasts().empty());
  EXPECT_EQ(button_release(*f.app), nullptr);
  workers.senders[0].send(release("1.2.10"));
  f.frame();
  // Version parts compare as numbers: 1.2.10 is newer than 1.2.2 because 10 is greater than 2,
  // while a comparison as text would put it first.
  EXPECT_EQ(f.toasts(), (std::vector<std::pair<std::string, bool>>{
                            {i18n::tr_args(i18n::ENGLISH, "update.found", {"1.2.10"}), false}}));
  ASSERT_NE(button_release(*f.app), nullptr);
  EXPECT_EQ(button_release(*f.app)->version, "1.2.10");
  // A later check that finds the same version as ours takes the button away.
  f.run(Command::UpdatesCheck);
  ASSERT_EQ(workers.senders.size(), 2u);
  workers.senders[1].send(release("1.2.2"));
  f.frame();
  EXPECT_EQ(button_release(*f.app), nullptr);
  // Only the last toast is compared, since the one from the first check may still be in the list.
  EXPECT_EQ(f.toasts().back(), (std::pair<std::string, bool>{
                                   i18n::tr_args(i18n::ENGLISH, "update.latest", {"1.2.2"}), false}));
}

TEST(UpdateCommands, AutomaticChecksStartTenSecondsInAndStaySilent) {
  for (bool allowed : {true, false}) {
    SCOPED_TRACE(allowed ? "check_updates on" : "check_updates off");
    Fixture f;
    Workers workers;
    update_feature(*f.app).worker = workers.starter();
    f.app->settings.check_updates = allowed;
    // The clock is set directly, as frame() would add 0.05 seconds each time. The first pass at
    // 100 starts the ten-second wait, so 109.5 is still too early and 110 is the first moment that
    // counts.
    f.w.now = 100.0;
    f.app->logic(f.w);
    f.w.now = 109.5;
    f.app->logic(f.w);
    EXPECT_TRUE(workers.senders.empty());
    f.w.now = 110.0;
    f.app->logic(f.w);
    // A second pass at the same time must not start a second check.
    f.app->logic(f.w);
    ASSERT_EQ(workers.senders.size(), allowed ? 1u : 0u);
    // With automatic checks off there is no sender to answer through, so the rest applies only to
    // the other case.
    if (!allowed) continue;
    workers.senders[0].send(release("1.3"));
    f.app->logic(f.w);
    EXPECT_TRUE(f.toasts().empty()) << "an automatic check shows nothing";
    ASSERT_NE(button_release(*f.app), nullptr);
    // The next one comes a day after the last one started.
    f.w.now = 110.0 + 86399.0;
    f.app->logic(f.w);
    EXPECT_EQ(workers.senders.size(), 1u);
    f.w.now = 110.0 + 86400.0;
    f.app->logic(f.w);
    EXPECT_EQ(workers.senders.size(), 2u);
  }
}

TEST(UpdateCommands, ManualCheckAgainstALocalServer) {
  LocalHttps server;
  if (!server.ok()) GTEST_SKIP() << "no local https server (openssl or python3 missing)";
  // The file name has an underscore where the requested path has a slash.
  server.put("downloads_latest-windows.json",
             R"({"version":"1.2.2","published":5,"download":")" + server.base() + R"(/k.exe"})");
  const std::string url = server.base() + "/downloads/latest-windows.json";
  Fixture f;
  f.app->settings.check_updates = false;
  f.add();
  // The worker refers to server and url, which are declared before the App and so outlive it.
  update_feature(*f.app).worker = [&](UpdateChannel::Sender s) {
    return start_update_worker(std::move(s), url, updates::FetchSettings{server.ca(), 5.0}, [] {});
  };
  f.run(Command::UpdatesCheck);
  // update_rx is set while the check is in flight. The frames take in the answer, and 500 rounds
  // of 10 ms limit the wait to about five seconds.
  for (int i = 0; i < 500 && update_feature(*f.app).check.update_rx; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    f.frame();
  }
  // The served version is the running one, so the answer is the plain message and no release is
  // offered.
  EXPECT_EQ(f.toasts(), (std::vector<std::pair<std::string, bool>>{
                            {i18n::tr_args(i18n::ENGLISH, "update.latest", {"1.2.2"}), false}}));
  EXPECT_EQ(button_release(*f.app), nullptr);
}

}  // namespace

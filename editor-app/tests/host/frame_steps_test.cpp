// Steps of the frame: dropped files, keyboard shortcuts, memory trimming and pressure, and small helpers.
#include <gtest/gtest.h>

#include "host/services/files/file_tasks.h"
#include "app_test_support.h"
#include "services/drops.h"
#include "kit/frame_helpers.h"
#include "kit/i18n.h"
#include "shell/job_thread.h"
#include "shell/logfile.h"
#include "features/develop/shared/develop_copies.h"
#include "host/memory_pressure.h"
#include "raster/raster.h"
#include "commands/shortcuts.h"

namespace fs = std::filesystem;

namespace {

// ---- Dropped files.

TEST(DroppedFiles, PlanByViewAndContent) {
  TempDir dir;
  const fs::path folder = dir / "shoot";
  fs::create_directories(folder);
  // A directory whose name ends like a photo's. The editing-view case expects it to be refused, so
  // the plan has to look at what is on disk and cannot go by the extension alone.
  const fs::path folder_named_like_photo = dir / "album.jpg";
  fs::create_directories(folder_named_like_photo);
  const fs::path link = dir / "link";
  fs::create_directory_symlink(folder, link);
  auto p = [&](const char* name) { return (dir / name).string(); };
  using Q = std::vector<OpenRequest>;
  // One drop and the whole plan expected of it. On the library view, folders go to folders and
  // photos to opens with nothing queued; on the editing view, photos go to queued and a folder
  // counts as unsupported.
  struct Case {
    const char* name;
    std::vector<std::string> dropped;
    bool library;
    // The id of the open document, copied into the PlaceInto requests. With nullopt the first
    // photo becomes Open and the following one PlaceIntoNewest, both with id 0: a.cr2 opens and
    // b.cr2 is stacked onto it.
    std::optional<uint64_t> active;
    std::vector<fs::path> folders;
    std::vector<fs::path> opens;
    Q queued;
    // One flag for the whole drop. It can be set beside accepted files: a.cr2 and b.cr2 are queued
    // while notes.txt raises it. An empty path is skipped without raising it.
    bool unsupported;
  };
  const Case cases[] = {
      {"photo into the open document", {p("photo.JPG")}, false, 4, {}, {}, {{p("photo.JPG"), OpenKind::PlaceInto, 4}},
       false},
      {"bmp is not opened", {p("photo.bmp")}, false, 4, {}, {}, {}, true},
      {"no document: first opens, others stack",
       {p("a.cr2"), p("b.cr2"), p("notes.txt")},
       false,
       std::nullopt,
       {},
       {},
       {{p("a.cr2"), OpenKind::Open, 0}, {p("b.cr2"), OpenKind::PlaceIntoNewest, 0}},
       true},
      {"folder on the editing view", {folder.string()}, false, std::nullopt, {}, {}, {}, true},
      {"folder with a photo's name on the editing view", {folder_named_like_photo.string()}, false, 1, {}, {}, {}, true},
      {"folder and photos on the library",
       {folder.string(), p("1.psd"), p("2.tif"), p("3.nef")},
       true,
       std::nullopt,
       {folder},
       {p("1.psd"), p("2.tif"), p("3.nef")},
       {},
       false},
      {"a link to a folder is not added", {link.string()}, true, std::nullopt, {}, {}, {}, true},
      {"dot-first name has no extension", {p(".psd")}, false, 2, {}, {}, {}, true},
      {"empty paths are left out", {"", p("x.png")}, false, std::nullopt, {}, {}, {{p("x.png"), OpenKind::Open, 0}},
       false},
      {"name that is not UTF-8", {p("caf\xe9.jpg"), p("x.\xff\xfe")}, false, 9, {}, {},
       {{p("caf\xe9.jpg"), OpenKind::PlaceInto, 9}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DropPlan plan = plan_drop(c.dropped, c.library, c.active);
    EXPECT_EQ(plan.folders, c.folders);
    EXPECT_EQ(plan.opens, c.opens);
    EXPECT_EQ(plan.queued, c.queued);
    EXPECT_EQ(plan.unsupported, c.unsupported);
  }
}

// Runs two frames through the app. The first turns the drop into a queued request and a toast, the
// second takes the request off the queue, so the order of the checks follows the order of the
// logic calls.
TEST(DroppedFiles, AppQueuesToastsOnceAndTracksHovering) {
  TestHost host;
  FakeWindow& w = host.w;
  std::unique_ptr<App>& app = host.app;
  app->documents.add_document(small_session("a"));
  // One usable file and two unusable ones: the two share a single toast, because the plan reports
  // unsupported files as one flag and not per file.
  w.frame.dropped = {"/x/one.jpg", "/x/two.txt", "/x/three.doc"};
  w.frame.files_hovering = true;
  app->logic(w);
  EXPECT_TRUE(app->main_window.files_hovering());
  ASSERT_EQ(app->files.open_queue.size(), 1u);
  // With a document open, the photo is to be placed into that document, so the request carries the
  // active tab's id.
  EXPECT_EQ(app->files.open_queue[0],
            (OpenRequest{"/x/one.jpg", OpenKind::PlaceInto, app->documents.active_tab->id()}));
  ASSERT_EQ(app->main_window.toasts.size(), 1u);
  EXPECT_TRUE(app->main_window.toasts[0].error);
  EXPECT_EQ(app->main_window.toasts[0].text, i18n::tr(app->lang(), "unsupported.drop"));
  // Empties the fake window's input, both the dropped paths and the hover flag, so the next frame
  // has nothing new to plan and shows only what happens to the queue.
  w.frame = {};
  app->logic(w);
  EXPECT_FALSE(app->main_window.files_hovering());
  // The next frame starts the queued place in the free open slot. The file does not exist, so on a busy machine its
  // open may already have failed and been answered within that frame: then its error toast names it.
  EXPECT_TRUE(app->files.open_queue.empty());
  if (app->tasks.running(file_tasks::OPENING)) {
    EXPECT_EQ(app->tasks.record<FileJob>(file_tasks::OPENING)->path, "/x/one.jpg");
  } else {
    // Two toasts, because the one about unsupported files from the first frame is still in the
    // list; the failed open is therefore at index 1.
    ASSERT_EQ(app->main_window.toasts.size(), 2u);
    EXPECT_TRUE(app->main_window.toasts[1].error);
    EXPECT_NE(app->main_window.toasts[1].text.find("one.jpg"), std::string::npos) << app->main_window.toasts[1].text;
  }
}

// ---- Keyboard shortcuts.

Modifiers ctrl() { return {false, true, false, false, true}; }
// The initialisers are positional. Comparing the four helpers gives alt, ctrl and shift as the
// first three places; the fifth is set wherever ctrl is, so a new helper holding ctrl should set
// both.
Modifiers ctrl_shift() { return {false, true, true, false, true}; }
Modifiers shift() { return {false, false, true, false, false}; }
Modifiers ctrl_alt() { return {true, true, false, false, true}; }

// These two wrap a command and a tool action in the same step type, so one expected list can mix
// them and check their order against each other.
ShortcutStep C(Command c) { return ShortcutStep::cmd(c); }
ShortcutStep T(ToolAction a) { return ShortcutStep::tool(a); }

// Table of single frames: the key events, the modifiers held and the app state go in, and the full
// ordered list of steps must come out. A surplus step fails a case just as a missing one does.
TEST(Shortcuts, FramesToSteps) {
  using E = KeyEvent;
  // The base state, with a tab open. The states below are mostly copies of it with one thing
  // changed, so a different result can be put down to that one change.
  ShortcutState editing;
  editing.has_tab = true;
  struct Case {
    const char* name;
    std::vector<KeyEvent> events;
    // The modifiers held as the frame is read, kept apart from those stored in each event. The
    // ctrl+alt+i and ctrl+i cases make the two disagree and expect the event's own modifiers to
    // decide.
    Modifiers held;
    ShortcutState state;
    std::vector<ShortcutStep> steps;
  };
  ShortcutState busy = editing;
  busy.free = false;
  ShortcutState typing = editing;
  typing.text_focus = true;
  ShortcutState palette = editing;
  palette.palette_open = true;
  ShortcutState library = editing;
  library.library_shown = true;
  ShortcutState full = editing;
  full.full_screen = true;
  // Copied from full, not from editing, so both flags are set. Its case has no events at all and
  // still expects LeaveFullScreen: the state alone triggers it.
  ShortcutState full_library = full;
  full_library.library_shown = true;
  ShortcutState perspective = editing;
  perspective.perspective = true;
  ShortcutState crop = editing;
  crop.tool = ToolId::Crop;
  // Copied from crop, so the crop tool is active while a transform is pending. Enter then gives
  // TransformApply, where crop alone gives CropApply.
  ShortcutState crop_transform = crop;
  crop_transform.transform = true;
  ShortcutState pen = editing;
  pen.tool = ToolId::Pen;
  pen.pen_has_anchors = true;
  ShortcutState gradient = editing;
  gradient.gradient_live = true;
  ShortcutState lasso = editing;
  lasso.lasso = true;
  ShortcutState polygon = editing;
  polygon.polygon_window = true;
  ShortcutState filter = editing;
  filter.filter = true;
  // Both a filter and a lasso are active. Enter goes to the filter, and Delete in the same frame
  // gives no step, though with the lasso alone it removes the last point.
  ShortcutState filter_lasso = filter;
  filter_lasso.lasso = true;
  ShortcutState liquify = editing;
  liquify.liquify = true;
  ShortcutState eyedropper = editing;
  eyedropper.adjust_eyedropper = true;
  ShortcutState naming = editing;
  naming.mask_name_editing = true;
  ShortcutState no_tab;

  // Steps come in a fixed order of precedence. With perspective, Escape gives PerspectiveCancel,
  // DropSelectionDrag, TransformCancel; with Enter in the same frame, PerspApply takes the place
  // of PerspectiveCancel and the other two still follow. Brush size moves one step a frame: "["
  // with its repeat gives one BrushSmaller, and "[" with "]" gives one BrushBigger.
  const Case cases[] = {
      {"ctrl+z", {E::press(Key::Z, ctrl())}, ctrl(), editing, {C(Command::Undo)}},
      {"ctrl+shift+z is only redo", {E::press(Key::Z, ctrl_shift())}, ctrl_shift(), editing, {C(Command::Redo)}},
      {"ctrl+alt+i let go within the frame is still Image Size", {E::press(Key::I, ctrl_alt())}, {}, editing,
       {C(Command::ImageSize)}},
      {"ctrl+i with alt pressed later in the frame is Invert", {E::press(Key::I, ctrl())}, ctrl_alt(), editing,
       {C(Command::Invert)}},
      {"repeated chord", {E::press(Key::Z, ctrl()), E::press(Key::Z, ctrl(), true)}, ctrl(), editing,
       {C(Command::Undo)}},
      {"a chord tapped again in the frame runs again; its repeats do not",
       {E::press(Key::Z, ctrl()), E::press(Key::Z, ctrl(), true), E::press(Key::Z, ctrl()),
        E::press(Key::Z, ctrl(), true)},
       ctrl(), editing, {C(Command::Undo), C(Command::Undo)}},
      {"text field has the keys", {E::press(Key::Z, ctrl()), E::press(Key::B)}, ctrl(), typing, {}},
      {"palette open", {E::press(Key::B)}, {}, palette, {}},
      {"modal dialog: not even Enter", {E::press(Key::Enter), E::press(SpecialKey::Escape)}, {}, busy, {}},
      {"copy event", {E::clipboard(E::Kind::Copy, ctrl())}, ctrl(), editing, {C(Command::Copy)}},
      {"copy with shift", {E::clipboard(E::Kind::Copy, ctrl_shift())}, ctrl_shift(), editing,
       {C(Command::CopyMerged)}},
      {"copy with shift and no shortcut", {E::clipboard(E::Kind::Copy, shift())}, shift(), editing,
       {C(Command::CopyMerged)}},
      {"cut then paste", {E::clipboard(E::Kind::Cut, ctrl()), E::clipboard(E::Kind::Paste, ctrl())}, ctrl(), editing,
       {C(Command::Cut), C(Command::Paste)}},
      {"clipboard keys in the library", {E::clipboard(E::Kind::Paste, ctrl()), E::press(Key::Z, ctrl())}, ctrl(),
       library, {C(Command::Paste), C(Command::Undo)}},
      {"single key", {E::press(Key::B)}, {}, editing, {C(Command::ToolBrush)}},
      {"single keys not in the library", {E::press(Key::B), E::press(Key::Enter)}, {}, library, {}},
      {"single key with ctrl held is no tool", {E::press(Key::B, ctrl())}, ctrl(), editing, {}},
      {"single key with shift held", {E::press(Key::B, shift())}, shift(), editing, {}},
      {"[ repeats", {E::press(Key::LeftBracket), E::press(Key::LeftBracket, {}, true)}, {}, editing,
       {C(Command::BrushSmaller)}},
      {"[ and ] give bigger once", {E::press(Key::LeftBracket), E::press(Key::RightBracket)}, {}, editing,
       {C(Command::BrushBigger)}},
      {"shift+[ is softer", {E::press(Key::LeftBracket, shift())}, shift(), editing, {C(Command::BrushSofter)}},
      {"} is harder", {E::press(Key::RightBrace, shift())}, shift(), editing, {C(Command::BrushHarder)}},
      {"ctrl+plus zooms in", {E::press(SpecialKey::Plus, ctrl_shift())}, ctrl_shift(), editing,
       {C(Command::ZoomIn)}},
      {"ctrl+= zooms in", {E::press(Key::Equals, ctrl())}, ctrl(), editing, {C(Command::ZoomIn)}},
      {"escape with perspective", {E::press(SpecialKey::Escape)}, {}, perspective,
       {C(Command::PerspectiveCancel), T(ToolAction::DropSelectionDrag), C(Command::TransformCancel)}},
      {"enter with perspective", {E::press(Key::Enter)}, {}, perspective, {C(Command::PerspApply)}},
      {"enter and escape: enter wins, chain still runs", {E::press(Key::Enter), E::press(SpecialKey::Escape)}, {},
       perspective, {C(Command::PerspApply), T(ToolAction::DropSelectionDrag), C(Command::TransformCancel)}},
      {"enter with crop", {E::press(Key::Enter)}, {}, crop, {C(Command::CropApply)}},
      {"enter with crop and a transform", {E::press(Key::Enter)}, {}, crop_transform, {C(Command::TransformApply)}},
      {"escape with crop", {E::press(SpecialKey::Escape)}, {}, crop,
       {T(ToolAction::DropSelectionDrag), C(Command::CropReset)}},
      {"enter with pen", {E::press(Key::Enter)}, {}, pen, {T(ToolAction::PenFinishPath)}},
      {"delete with pen anchors", {E::press(SpecialKey::Delete)}, {}, pen, {T(ToolAction::PenDeleteKey)}},
      {"backspace deletes the selection", {E::press(SpecialKey::Backspace)}, {}, editing,
       {C(Command::SelectDelete)}},
      {"gradient enter", {E::press(Key::Enter)}, {}, gradient, {T(ToolAction::CommitGradient)}},
      {"gradient escape", {E::press(SpecialKey::Escape)}, {}, gradient,
       {T(ToolAction::DiscardGradient), T(ToolAction::DropSelectionDrag), C(Command::TransformCancel)}},
      {"lasso enter", {E::press(Key::Enter)}, {}, lasso, {T(ToolAction::CloseLasso)}},
      {"lasso escape", {E::press(SpecialKey::Escape)}, {}, lasso, {T(ToolAction::CancelLasso)}},
      {"lasso delete", {E::press(SpecialKey::Delete)}, {}, lasso, {T(ToolAction::LassoRemoveLastPoint)}},
      {"polygon enter", {E::press(Key::Enter)}, {}, polygon, {T(ToolAction::FinishPolygonWindow)}},
      {"polygon backspace", {E::press(SpecialKey::Backspace)}, {}, polygon, {T(ToolAction::PolygonRemoveLastPoint)}},
      {"filter enter", {E::press(Key::Enter)}, {}, filter, {C(Command::FilterApply)}},
      {"filter before lasso", {E::press(Key::Enter), E::press(SpecialKey::Delete)}, {}, filter_lasso,
       {C(Command::FilterApply)}},
      {"liquify enter", {E::press(Key::Enter)}, {}, liquify, {C(Command::LiquifyApply)}},
      {"liquify escape", {E::press(SpecialKey::Escape)}, {}, liquify,
       {T(ToolAction::DropSelectionDrag), C(Command::LiquifyCancel)}},
      {"escape disarms an eyedropper first", {E::press(SpecialKey::Escape)}, {}, eyedropper,
       {T(ToolAction::DisarmAdjustEyedropper)}},
      {"escape while a mask is renamed", {E::press(SpecialKey::Escape)}, {}, naming, {}},
      {"enter without a tab", {E::press(Key::Enter)}, {}, no_tab, {C(Command::TransformApply)}},
      {"chord with enter is not also enter", {E::press(Key::Enter, ctrl())}, ctrl(), crop,
       {C(Command::PathSelect)}},
      {"full screen: ctrl+z does nothing", {E::press(Key::Z, ctrl())}, ctrl(), full, {}},
      {"full screen: F leaves", {E::press(Key::F)}, {}, full, {T(ToolAction::LeaveFullScreen)}},
      {"full screen: escape leaves", {E::press(SpecialKey::Escape)}, {}, full, {T(ToolAction::LeaveFullScreen)}},
      {"full screen in the library leaves", {}, {}, full_library, {T(ToolAction::LeaveFullScreen)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh input for each case, because shortcut_steps marks the presses it uses as consumed.
    // The events are copied from the constant table, which stays as written.
    FrameInput input;
    input.events = c.events;
    input.held = c.held;
    EXPECT_EQ(shortcut_steps(input, c.state), c.steps);
  }
}

// Guards the rule that a press acts once: whoever reads the same frame after shortcut_steps must
// not run the chord a second time.
TEST(Shortcuts, ConsumedPressesAreGoneForLaterReaders) {
  FrameInput input;
  input.events = {KeyEvent::press(Key::S, ctrl_shift())};
  input.held = ctrl_shift();
  ShortcutState s;
  s.has_tab = true;
  EXPECT_EQ(shortcut_steps(input, s), std::vector<ShortcutStep>{C(Command::SaveAs)});
  // The used event stays in the vector with a flag set, rather than being erased, so later readers
  // have to check the flag.
  EXPECT_TRUE(input.events[0].consumed);
  // The same frame read again finds nothing left.
  EXPECT_TRUE(shortcut_steps(input, s).empty());
}

TEST(Shortcuts, GlfwKeysBecomeEvents) {
  struct Case {
    // Raw GLFW values: action 1 is a press, 2 a repeat and 0 a release. Key codes name the
    // unshifted key, so shift has to be applied in the conversion: 91 with shift becomes
    // LeftBrace, 61 with shift becomes Plus.
    int key, mods, action;
    // Empty where no event should come out: for a release, and for a modifier key pressed by
    // itself.
    std::optional<KeyEvent> event;
  };
  // The same bits as GLFW_MOD_CONTROL and GLFW_MOD_SHIFT. With ctrl, C and V become clipboard
  // events instead of key presses; C without it stays an ordinary press.
  const int CTRL = 0x0002, SHIFT = 0x0001;
  const Case cases[] = {
      {65 /*A*/, 0, 1, KeyEvent::press(Key::A)},
      {90 /*Z*/, CTRL, 2, KeyEvent::press(Key::Z, ctrl(), true)},
      {67 /*C*/, CTRL, 1, KeyEvent::clipboard(KeyEvent::Kind::Copy, ctrl())},
      {86 /*V*/, CTRL | SHIFT, 1, KeyEvent::clipboard(KeyEvent::Kind::Paste, ctrl_shift())},
      {67 /*C*/, 0, 1, KeyEvent::press(Key::C)},
      {91 /*[*/, SHIFT, 1, KeyEvent::press(Key::LeftBrace, shift())},
      {93 /*]*/, 0, 1, KeyEvent::press(Key::RightBracket)},
      {61 /*=*/, SHIFT | CTRL, 1, KeyEvent::press(SpecialKey::Plus, ctrl_shift())},
      {256 /*Escape*/, 0, 1, KeyEvent::press(SpecialKey::Escape)},
      {65, 0, 0 /*release*/, std::nullopt},
      {340 /*left shift*/, SHIFT, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    auto e = key_event_from_glfw(c.key, c.mods, c.action);
    // An assertion, since the lines below read both optionals: if just one of them held a value,
    // going on would dereference an empty one.
    ASSERT_EQ(e.has_value(), c.event.has_value()) << c.key;
    if (!e) continue;
    EXPECT_EQ(e->kind, c.event->kind);
    EXPECT_EQ(e->key, c.event->key);
    EXPECT_EQ(e->special, c.event->special);
    EXPECT_EQ(e->repeat, c.event->repeat);
    EXPECT_EQ(e->mods, c.event->mods);
  }
}

// Entering full screen keeps the view, and leaving brings it back: the zoom is 2 on entry, is
// changed to 5 inside, and must be 2 again afterwards.
TEST(Shortcuts, AppLeavesFullScreenRestoringTheView) {
  TestHost host;
  FakeWindow& w = host.w;
  std::unique_ptr<App>& app = host.app;
  app->documents.add_document(small_session("a"));
  app->view.set_zoom(2.0f);
  app->commands.queued.push_back(Command::Fullscreen);
  app->logic(w);
  ASSERT_TRUE(w.is_full_screen);
  app->view.set_zoom(5.0f);
  // An ordinary chord first, to show that keys other than the leaving ones do not end full screen.
  // The F press below then does.
  w.frame.events = {KeyEvent::press(Key::Z, ctrl())};
  w.frame.held = ctrl();
  app->logic(w);
  EXPECT_TRUE(w.is_full_screen);
  w.frame.events = {KeyEvent::press(Key::F)};
  w.frame.held = {};
  app->logic(w);
  EXPECT_FALSE(w.is_full_screen);
  EXPECT_EQ(app->view.zoom(), 2.0f);
  // The saved view is given up once restored, so nothing stale is left for the next time full
  // screen is entered.
  EXPECT_FALSE(app->main_window.full_screen_saved);
}

// ---- Memory.

TEST(MemoryPressure, LevelsFromMemoryInUse) {
  // The status holds the total first, then what is available; the level comes from the share in
  // use. An available figure above the total gives level 0 instead of wrapping round, and a total
  // of zero gives the unknown level instead of a division by zero.
  struct Case {
    std::optional<MemoryStatus> status;
    uint8_t level;
  };
  const Case cases[] = {
      {MemoryStatus{100, 11}, 0},  // 89 %
      {MemoryStatus{100, 10}, 1},  // 90 %
      {MemoryStatus{100, 6}, 1},   // 94 %
      {MemoryStatus{100, 5}, 2},   // 95 %
      {MemoryStatus{100, 200}, 0},
      {MemoryStatus{0, 0}, PRESSURE_UNKNOWN},
      {std::nullopt, PRESSURE_UNKNOWN},
  };
  for (const Case& c : cases) EXPECT_EQ(pressure_level(c.status), c.level);
  EXPECT_STREQ(pressure_name(PRESSURE_UNKNOWN), "?");
  EXPECT_STREQ(pressure_name(1), "warning");
  // 800000 of 16000000 kB available is 5 %, so 95 % is in use, which is exactly where level 2
  // begins.
  auto s = parse_meminfo("MemTotal:       16000000 kB\nMemFree:  1 kB\nMemAvailable:    800000 kB\n");
  ASSERT_TRUE(s);
  // The figures are in kB in the text and in bytes in the result. The ull suffix is needed because
  // the product, 16384000000, does not fit in 32 bits.
  EXPECT_EQ(s->total, 16000000ull * 1024);
  EXPECT_EQ(pressure_level(s), 2);
  // Without the MemAvailable line there is no result at all, rather than one with a made-up
  // figure.
  EXPECT_FALSE(parse_meminfo("MemTotal: 5 kB\n"));
  // The real machine gives some level.
  EXPECT_NE(pressure_level(read_memory_status()), PRESSURE_UNKNOWN);
}

// The meter takes its reader and the time from outside, so the test counts the reads and steps the
// clock without sleeping.
TEST(MemoryPressure, MeasuredAtMostOnceASecond) {
  uint64_t available = 50;
  int reads = 0;
  PressureMeter meter([&]() -> std::optional<MemoryStatus> {
    ++reads;
    return MemoryStatus{100, available};
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(meter.level(t0), 0);
  // Memory is now 99 % in use, but the meter must go on answering 0 from its kept reading until a
  // full second has passed. At 999 ms it has still read once; at 1000 ms it reads again and gives
  // 2.
  available = 1;
  EXPECT_EQ(meter.level(t0 + std::chrono::milliseconds(999)), 0);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(meter.level(t0 + std::chrono::milliseconds(1000)), 2);
  EXPECT_EQ(reads, 2);
}

TEST(MemoryReport, LineFromItsFigures) {
  // Process and texture sizes are given in bytes and printed in whole MB, so the 5 extra bytes
  // vanish and 200 MB is shown. The computer's figure is already in MB. A figure that is not known
  // prints as "?".
  EXPECT_EQ(memory_report_text(ProcessMemory{300u << 20, (200u << 20) + 5}, 64u << 20, 3u << 20, 16000, 1),
            "memory: process 300 MB in all (200 MB in memory), device textures 64 MB (spare 3 MB); computer 16000 MB, "
            "swap used ? MB, pressure warning");
  EXPECT_EQ(memory_report_text(std::nullopt, 0, 0, std::nullopt, PRESSURE_UNKNOWN),
            "memory: process ? MB in all (? MB in memory), device textures 0 MB (spare 0 MB); computer ? MB, swap used "
            "? MB, pressure ?");
  EXPECT_TRUE(read_process_memory().has_value());
  // rfind with position 0 can match only at the start, so this checks the prefix; the figures
  // after it depend on the machine.
  EXPECT_EQ(memory_report_line().rfind("memory: process ", 0), 0u);
}

TEST(MemoryTrim, PressureTrimsEveryTwoSeconds) {
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w);
  uint8_t level = 1;
  // The meter reads the local level by reference, so the test can change the pressure between
  // calls by assigning to it.
  app->memory.pressure_meter = [&] { return level; };
  app->documents.add_document(small_session("a", 300, 300));
  Session& s = app->documents.active_tab->session;
  // Each round records a snapshot and then changes another pixel of the same first tile (x 0 to 5
  // in row 0), so the undo steps really differ and hold pixels of their own.
  for (int i = 0; i < 6; ++i) {
    s.history.push("h.test", s.snapshot());
    s.document.layers[0].pixels()->pixel_mut(static_cast<uint64_t>(i), 0) = Rgba16{1, 2, 3, 4};
  }
  s.save.recovery_parts = PsdParts{{PsdPart{}}};
  const uint64_t steps_before = s.history.undo.size();
  const uint64_t budget_before = s.history.budget;
  // 3 * 256 * 256 * 8 is 1572864 bytes, and a third of it is 524288, one tile of 8-byte pixels.
  // Six steps cannot fit in that, so the trim has to drop some. The budget is set through a free
  // function and outlives this test, hence the reset at the end.
  set_history_budget(3 * 256 * 256 * 8);  // a third holds one tile's step
  w.now = 10.0;
  app->memory.trim(w);
  EXPECT_EQ(app->memory.last_pressure_trim_at, 10.0);
  EXPECT_FALSE(s.save.recovery_parts);
  EXPECT_LT(s.history.undo.size(), steps_before);
  // The trim cuts the steps to a smaller share for the moment but leaves the session's own budget
  // as it was.
  EXPECT_EQ(s.history.budget, budget_before);
  // Not again within 2 s; at 89 % never.
  s.save.recovery_parts = PsdParts{};
  // 1.9 s after the trim at 10.0, so still inside the two-second gap; the refilled recovery parts
  // serve as the marker that nothing was trimmed.
  w.now = 11.9;
  app->memory.trim(w);
  EXPECT_TRUE(s.save.recovery_parts);
  level = 0;
  // Ten seconds after the last trim, so the gap no longer holds it back: the low level is what
  // keeps the parts.
  w.now = 20.0;
  app->memory.trim(w);
  EXPECT_TRUE(s.save.recovery_parts);
  set_history_budget(undo_budget(std::nullopt, 3));
}

TEST(MemoryTrim, QuietStagesAndBusyFrames) {
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w);
  uint8_t level = 0;
  app->memory.pressure_meter = [&] { return level; };
  // Activity resets the stages; 3 s of quiet reach stage 1, with a repaint asked for just after.
  w.frame.any_event = true;
  // An event at 100.0 starts the quiet period from there; the times below are measured against it.
  w.now = 100.0;
  app->memory.trim(w);
  EXPECT_EQ(app->memory.trim_stage, 0);
  w.frame = {};
  w.repaints_after.clear();
  w.now = 101.0;
  app->memory.trim(w);
  EXPECT_EQ(app->memory.trim_stage, 0);
  ASSERT_FALSE(w.repaints_after.empty());
  // One of the three quiet seconds has passed, so two remain, plus 0.05 to land just past the
  // limit. Without this repaint an idle window might draw no frame in which to trim.
  EXPECT_NEAR(w.repaints_after.back(), 2.05, 1e-9);
  w.now = 103.0;
  app->memory.trim(w);
  EXPECT_EQ(app->memory.trim_stage, 1);
  // Without pressure stage 1 stays however long the quiet; with it, stage 2 after 10 s.
  w.now = 200.0;
  app->memory.trim(w);
  EXPECT_EQ(app->memory.trim_stage, 1);
  // The time stays at 200.0, so the pressure alone moves the stage from 1 to 2.
  level = 2;
  app->memory.trim(w);
  EXPECT_EQ(app->memory.trim_stage, 2);
  // A dialog in progress on the active document counts as busy.
  app->documents.add_document(small_session("a"));
  // Clears the new document's redraw flag so that the open dialog is what the next check rests on.
  app->documents.active_tab->view_dirty[0] = false;
  open_mode(*app->documents.active_tab, TabMode::Refine);
  w.now = 500.0;
  app->memory.trim(w);
  EXPECT_EQ(app->memory.trim_stage, 0);
  // While busy, the start of the quiet period moves along with the clock, so quiet is counted from
  // the last busy frame.
  EXPECT_EQ(app->memory.quiet_since, 500.0);
  // The background operation is set before the dialog is closed, so from here it is the one thing
  // keeping the app busy.
  app->background.operation = occupied<BackgroundOp>();
  close_mode(*app->documents.active_tab, TabMode::Refine);
  w.now = 600.0;
  app->memory.trim(w);
  EXPECT_EQ(app->memory.quiet_since, 600.0);
}

// ---- Helpers.

TEST(ValueFormats, SlidersAndFields) {
  EXPECT_EQ(format_percent(0.5f), "50 %");
  EXPECT_EQ(format_percent(0.123f), "12 %");
  // Halves round away from zero: 2.5 gives 3, where printf's "%.0f" would normally give 2. The
  // next line checks that a small negative value does not print as "-0".
  EXPECT_EQ(format_whole(2.5f), "3");
  EXPECT_EQ(format_whole(-0.4f), "0");
  EXPECT_EQ(format_degrees(44.6f), "45\xc2\xb0");
  EXPECT_EQ(format_signed_degrees(15.0f), "+15\xc2\xb0");
  EXPECT_EQ(format_signed_degrees(-15.0f), "-15\xc2\xb0");
  // Zero takes the plus sign too. The two escaped bytes are the degree sign in UTF-8.
  EXPECT_EQ(format_signed_degrees(0.0f), "+0\xc2\xb0");
  // The second argument picks the decimal mark, 1 for a point and 0 for a comma. A value that is
  // whole to within rounding drops its decimals; otherwise two are printed.
  EXPECT_EQ(format_field_value(12.0000004, 1), "12");
  EXPECT_EQ(format_field_value(12.5, 1), "12.50");
  EXPECT_EQ(format_field_value(12.5, 0), "12,50");
  EXPECT_EQ(parse_field_value("3,25"), 3.25);
  EXPECT_FALSE(parse_field_value("abc"));
}

TEST(SmallCallbacks, OffsetsAndDevelopmentFileReports) {
  auto shift = offset_point({2.5f, -1.0f});
  EXPECT_EQ(shift(1.0f, 1.0f), (std::pair<float, float>{3.5f, 0.0f}));
  TempDir dir;
  ASSERT_TRUE(logfile::open_log_file(dir.path()));
  std::vector<std::pair<uint64_t, fs::path>> reported;
  auto report = [&](uint64_t id, fs::path p) { reported.emplace_back(id, std::move(p)); };
  // No error text means the file was written, so neither the callback nor the log hears of it.
  development_file_written(std::nullopt, "/p/a.nef", 3, report);
  EXPECT_TRUE(reported.empty());
  development_file_written(std::string("disk full"), "/p/a.nef", 3, report);
  // Without an id and a callback the failure still reaches the log, which is why one report but
  // two log lines are expected below.
  development_file_written(std::string("read-only"), "/p/b.nef");
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], std::make_pair(uint64_t{3}, fs::path("/p/a.nef")));
  const std::string log = read_text(dir / "editor.log");
  EXPECT_NE(log.find("development file of /p/a.nef: disk full"), std::string::npos);
  EXPECT_NE(log.find("development file of /p/b.nef: read-only"), std::string::npos);
}

TEST(PresetNames, OrderAndReplacement) {
  EXPECT_TRUE(preset_name_less("Alpha", "alpha2"));
  EXPECT_TRUE(preset_name_less("alpha2", "beta"));
  EXPECT_FALSE(preset_name_less("beta", "Alpha"));
  // Names that differ only in case are equal in both directions, as a sort's ordering requires;
  // their order is then left to the listing.
  EXPECT_FALSE(preset_name_less("ALPHA", "alpha"));
  EXPECT_TRUE(preset_name_less("\xc3\x89t\xc3\xa9", "\xc3\xa9u"));  // Été before éu
  EXPECT_TRUE(preset_name_less("z", "\xc3\xa9"));                    // bytes, not letters
  EXPECT_FALSE(preset_name_differs("ALPHA", "Alpha"));
  EXPECT_TRUE(preset_name_differs("Alpha", "Alpha 2"));
}

TEST(PresetCache, ListedOnceSortedByNameWithoutCase) {
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w);
  // The menus' and dialogs' lists, kept in their feature state.
  auto lists = [&]() -> feature::PresetLists& { return feature::Context(*app, w).state<feature::PresetLists>(); };
  // The missing folder gives an empty list, and that empty list is kept like any other.
  EXPECT_TRUE(lists().of(PresetKind::Develop).empty());  // no folder
  const fs::path dir = env.settings_folder() / "presets" / "develop";
  auto save = [&](const char* file, const char* name) {
    write_text(dir / file, preset_file_text(make_develop_preset(name, Develop{}, {PresetGroup::Balance})));
  };
  save("1.preset", "beta");
  save("2.preset", "Alpha");
  save("3.preset", "alpha 2");
  save("4.preset", "ALPHA");
  write_text(dir / "notes.txt", "not a preset");
  // A folder with the preset extension: the listing must pass over it, as it does the text file,
  // to arrive at four names.
  fs::create_directories(dir / "sub.preset");
  // Drops the empty list kept from the first call; without this the files just written would not
  // be seen.
  lists().lists = {};
  const auto& list = lists().of(PresetKind::Develop);
  std::vector<std::string> names;
  for (const auto& p : list) names.push_back(p.name);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[2], "alpha 2");
  EXPECT_EQ(names[3], "beta");
  // Equal names ignoring case keep the listing order.
  std::vector<std::string> listed;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() == "2.preset" || e.path().filename() == "4.preset") listed.push_back(e.path().filename());
  // The order of directory_iterator is unspecified, so the expected first name is taken from a
  // real listing of the same folder and not fixed in the test.
  EXPECT_EQ(names[0], listed[0] == "2.preset" ? "Alpha" : "ALPHA");
  // Read once: the folder is not listed again while the list is kept, only once it is dropped.
  fs::remove(dir / "1.preset");
  EXPECT_EQ(lists().of(PresetKind::Develop).size(), 4u);
  lists().lists = {};
  EXPECT_EQ(lists().of(PresetKind::Develop).size(), 3u);
}

TEST(Helpers, LinksThatCannotOpenAreLogged) {
  TempDir dir;
  ASSERT_TRUE(logfile::open_log_file(dir.path()));
  // Three ways to fail: an opener program that does not exist, a scheme that is not a web address,
  // and an address with a space. Each must leave a log line with the address and let the caller go
  // on.
  open_in_browser("https://example.invalid/x", "kestrava-no-such-opener");
  open_in_browser("file:///etc/passwd");
  open_in_browser("https://a b");
  const std::string log = read_text(dir / "editor.log");
  EXPECT_NE(log.find("couldn't open https://example.invalid/x in the browser: "), std::string::npos);
  EXPECT_NE(log.find("couldn't open file:///etc/passwd in the browser: "), std::string::npos);
  EXPECT_NE(log.find("couldn't open https://a b in the browser: "), std::string::npos);
}

TEST(Helpers, ThreadThatCannotStartIsLoggedAndItsJobDropped) {
  TempDir dir;
  ASSERT_TRUE(logfile::open_log_file(dir.path()));
  auto flag = std::make_shared<int>(0);
  // The weak pointer does not keep the value alive. The job's capture becomes the sole owner
  // below, so the pointer expires exactly when the job itself has been destroyed.
  std::weak_ptr<int> watch = flag;
  // No system gives a stack this large.
  const bool started = spawn_named_job_thread("too-big", [flag = std::move(flag)] { *flag = 1; }, size_t{1} << 62);
  EXPECT_FALSE(started);
  // A job that was not started must also be released, or whatever it captured would stay alive for
  // the rest of the run.
  EXPECT_TRUE(watch.expired());
  EXPECT_NE(read_text(dir / "editor.log").find("could not start thread too-big: "), std::string::npos);
}

}  // namespace

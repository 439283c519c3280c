// The library browser drawn in a headless interface context with synthetic input: the workers are replaced by
// channels the test holds, textures by counters, and what was drawn is read back from the draw lists and the
// interface's text log.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_test_support.h"
#include "headless_ui.h"
#include "features/library/library_browser.h"
#include "library_test_workers.h"
#include "features/library/library_service.h"

namespace fs = std::filesystem;

namespace {

constexpr ImU32 DIM_LINE = IM_COL32(74, 74, 74, 255);
constexpr ImU32 ACCENT = IM_COL32(240, 166, 58, 255);
constexpr ImU32 OFFLINE_TINT = IM_COL32(110, 110, 110, 255);

library::PhotoRecord photo(int64_t id, const std::string& path, uint64_t thumb_at = 0) {
  library::PhotoRecord r;
  r.id = id;
  r.path = path;
  r.fingerprint = "1 " + std::to_string(id);
  r.added = 1000 - static_cast<uint64_t>(id);
  r.thumb_at = thumb_at;
  return r;
}

class LibraryUi : public ::testing::Test {
 protected:
  AppEnv env;
  FakeWindow w;
  std::unique_ptr<App> app;
  library::ChoreChannel::Receiver chores;
  library::ReplyChannel::Sender replies;
  std::vector<ImTextureID> made, freed;
  int rechecks = 0;
  std::vector<fs::path> revealed;
  std::string text_log;
  ImRect area{ImVec2(0, 40), ImVec2(1000, 800)};

  void SetUp() override {
    app = env.make(w);
    ready_headless_frames(ImVec2(1200, 800));
    LibraryBrowser& b = lib().browser();
    b.hooks.create_texture = [this](int, int, const uint8_t*) {
      made.push_back(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(0x1000 + made.size())));
      return made.back();
    };
    b.hooks.destroy_texture = [this](ImTextureID t) { freed.push_back(t); };
    b.hooks.start_offline_recheck = [this] {
      ++rechecks;
      return true;
    };
    b.hooks.reveal = [this](const fs::path& p) { revealed.push_back(p); };
    b.hooks.make_thumbnail = [](const fs::path&) { return std::optional<uint64_t>(); };
    LibraryWorkerEnds ends = install_test_workers(b);
    chores = std::move(ends.chores);
    replies = std::move(ends.replies);
    feature::Context(*app).library().show(true);
  }
  void TearDown() override { app.reset(); }

  LibraryService& lib() const { return library_service(feature::Context(*app)); }
  LibraryBrowser& b() { return lib().browser(); }

  // One interface frame around `body`, its texts logged.
  void frame(const std::function<void()>& body) {
    ImGui::NewFrame();
    // The frame's texts reach the test through the interface's clipboard log.
    ImGuiIO& io = ImGui::GetIO();
    io.ClipboardUserData = &text_log;
    io.SetClipboardTextFn = [](void* user, const char* text) { *static_cast<std::string*>(user) = text; };
    text_log.clear();
    ImGui::LogToClipboard();
    body();
    ImGui::LogFinish();
    ImGui::Render();
    w.frame.events.clear();
    w.now += 1.0 / 60.0;
  }
  void panel() {
    frame([&] { draw_library_panel(feature::Context(*app, w), area); });
  }
  std::vector<library::LibraryChore> posted() {
    std::vector<library::LibraryChore> out;
    while (auto c = chores.try_recv()) out.push_back(std::move(*c));
    return out;
  }
  // Answers the list chore the browser posted with these records.
  void list(std::vector<library::PhotoRecord> records) {
    replies.send(library::ReplyListed{std::move(records)});
    panel();
  }
  // Vertices of the draw data in exactly this colour.
  size_t vertices_of(ImU32 colour) const {
    size_t n = 0;
    const ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; i < dd->CmdListsCount; ++i)
      for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer) n += v.col == colour;
    return n;
  }
  size_t commands_with(ImTextureID t) const {
    size_t n = 0;
    const ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; i < dd->CmdListsCount; ++i)
      for (const ImDrawCmd& c : dd->CmdLists[i]->CmdBuffer) n += c.TextureId == t && c.ElemCount > 0;
    return n;
  }
  bool logged(const std::string& text) const { return text_log.find(text) != std::string::npos; }
  ImVec2 cell_centre(int64_t id) const {
    for (const auto& [p, r] : lib().browser().last_report.cells)
      if (p == id) return r.GetCenter();
    ADD_FAILURE() << "cell " << id << " not drawn";
    return ImVec2(-1, -1);
  }
  void click_at(ImVec2 at, bool ctrl = false, bool shift = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
    panel();  // hover
    io.MouseDown[0] = true;
    panel();
    io.MouseDown[0] = false;
    panel();
    io.KeyCtrl = io.KeyShift = false;
  }
};

}  // namespace

TEST_F(LibraryUi, EmptyCatalogShowsTheEmptyStateOnceListed) {
  panel();
  // The first frame asks for the list; nothing is drawn below until it is answered.
  auto first = posted();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<library::ChoreList>(first[0]));
  EXPECT_FALSE(logged("Open a photo to begin"));
  list({});
  panel();
  EXPECT_TRUE(logged("Open a photo to begin"));
  EXPECT_TRUE(logged("Try a sample photo"));
  EXPECT_GT(vertices_of(DIM_LINE), 0u);  // the dashed box
  // Files hovering: the box turns amber and invites the drop.
  app->main_window.set_files_hovering(true);
  panel();
  EXPECT_TRUE(logged("Drop to open"));
  EXPECT_FALSE(logged("Open a photo to begin"));
  EXPECT_EQ(vertices_of(DIM_LINE), 0u);
  EXPECT_GT(vertices_of(ACCENT), 0u);
  // The catalog did not change: no second list.
  EXPECT_TRUE(posted().empty());
  // The settings follow the browser's look.
  EXPECT_EQ(app->settings.library_cell, lib().cell());
}

// Folders given on the command line wait in the library: a library job running holds them back, and the first
// panel drawn without one starts adding them.
TEST_F(LibraryUi, WaitingFoldersAreAddedOnceTheLibraryIsDrawnWithNoJobRunning) {
  const fs::path folder = env.dir().path() / "shots";
  fs::create_directories(folder);
  lib().add_later({folder});
  lib().export_job() = std::make_shared<LibraryExportJob>();
  auto [result_tx, result_rx] = io::OneShot<library::JobResult>::make();
  lib().export_job()->job = library::LibraryJob{std::move(result_rx), "", std::make_shared<library::JobProgress>()};
  panel();
  EXPECT_EQ(lib().waiting_folders(), std::vector<fs::path>{folder});
  lib().export_job().reset();
  panel();
  EXPECT_TRUE(lib().waiting_folders().empty());
  ASSERT_TRUE(lib().export_job() && lib().export_job()->job);
  EXPECT_EQ(lib().export_job()->job->status, "Adding \xe2\x80\x9cshots\xe2\x80\x9d\xe2\x80\xa6");
  for (int i = 0; i < 2000 && lib().export_job(); ++i) {
    frame([&] { library_frame(feature::Context(*app, w)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(lib().export_job());
}

TEST_F(LibraryUi, GridDrawsCellsRequestsThumbnailsAndShowsTextures) {
  panel();
  std::vector<library::PhotoRecord> recs;
  for (int64_t id = 1; id <= 11; ++id) recs.push_back(photo(id, "/photos/img" + std::to_string(id) + ".jpg"));
  recs[1].thumb_at = 50;         // stored: loaded
  recs[2].offline = true;        // offline, none stored: no request
  recs[3].thumb_at = 60;         // offline with a stored one: loaded, shown tinted
  recs[3].offline = true;
  recs[4].rating = 3;
  recs[4].label = "red";
  recs[5].label = "pink";        // no such label: no dot
  list(recs);
  panel();
  // 1000 px wide, cell 180: 5 columns; 11 photos in 3 rows, all in view.
  EXPECT_EQ(b().last_report.cells_drawn, 11u);
  ASSERT_EQ(b().last_report.cells.size(), 11u);
  EXPECT_FLOAT_EQ(b().last_report.cells[0].second.GetWidth(), 180.0f);
  EXPECT_FLOAT_EQ(b().last_report.cells[0].second.GetHeight(), 220.0f);
  EXPECT_FLOAT_EQ(b().last_report.cells[1].second.Min.x - b().last_report.cells[0].second.Max.x, 10.0f);
  EXPECT_FLOAT_EQ(b().last_report.cells[5].second.Min.y - b().last_report.cells[0].second.Max.y, 10.0f);
  EXPECT_FLOAT_EQ(b().last_report.cells[10].second.Min.x, b().last_report.cells[0].second.Min.x);  // short last row
  {
    auto& make = *b().workers->thumb_make;
    std::lock_guard<std::mutex> l(make.m);
    EXPECT_EQ(make.pending.size(), 8u);  // 11 less the two stored and the offline one
    EXPECT_EQ(make.pending.count(3), 0u);
  }
  {
    auto& load = *b().workers->thumb_load;
    std::lock_guard<std::mutex> l(load.m);
    EXPECT_EQ(load.pending.size(), 2u);
    EXPECT_EQ(load.pending.count({2, 50}), 1u);
    EXPECT_EQ(load.pending.count({4, 60}), 1u);
  }
  EXPECT_TRUE(logged("img5.jpg"));
  EXPECT_TRUE(logged("\xe2\x98\x85\xe2\x98\x85\xe2\x98\x85\xc2\xb7\xc2\xb7"));
  EXPECT_GT(vertices_of(IM_COL32(224, 85, 79, 255)), 0u);  // the red dot
  // Stored thumbnails arrive: textures, drawn in their cells; the offline one tinted.
  library::Rgba8Image img{4, 2, std::vector<uint8_t>(4 * 2 * 4, 200)};
  replies.send(library::ReplyThumbLoaded{img, 2, 50});
  replies.send(library::ReplyThumbLoaded{img, 4, 60});
  panel();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(commands_with(made[0]), 1u);
  EXPECT_EQ(commands_with(made[1]), 1u);
  EXPECT_GT(vertices_of(OFFLINE_TINT), 0u);
  // A newer stored thumbnail: the old texture stays until the new one arrives, one load request for it.
  recs[1].thumb_at = 70;
  replies.send(library::ReplyThumbMade{2, 70});
  panel();
  EXPECT_EQ(commands_with(made[0]), 1u);
  {
    auto& load = *b().workers->thumb_load;
    std::lock_guard<std::mutex> l(load.m);
    EXPECT_EQ(load.pending.count({2, 70}), 1u);
  }
  // Photos that leave the catalog lose their textures at the next list.
  recs.erase(recs.begin() + 1);
  list(recs);
  EXPECT_EQ(freed, std::vector<ImTextureID>{made[0]});
  // An offline photo starts the re-check, at most once per 5 seconds.
  EXPECT_EQ(rechecks, 1);
}

TEST_F(LibraryUi, ClicksDoubleClicksAndTheContextMenu) {
  panel();
  std::vector<library::PhotoRecord> recs;
  for (int64_t id = 1; id <= 6; ++id) recs.push_back(photo(id, "/nowhere/photo" + std::to_string(id) + ".jpg"));
  list(recs);
  panel();
  click_at(cell_centre(2));
  EXPECT_EQ(b().view.selected, (std::set<int64_t>{2}));
  EXPECT_EQ(b().view.current, 2);
  click_at(cell_centre(4), /*ctrl=*/true);
  EXPECT_EQ(b().view.selected, (std::set<int64_t>{2, 4}));
  click_at(cell_centre(6), false, /*shift=*/true);
  EXPECT_EQ(b().view.selected, (std::set<int64_t>{4, 5, 6}));
  // A double click opens (the file is gone: the offline toast, the library stays) without a click report.
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = cell_centre(1);
  panel();
  io.MouseDown[0] = true;
  panel();
  io.MouseDown[0] = false;
  panel();
  io.MouseDown[0] = true;
  panel();
  EXPECT_TRUE(b().last_report.open.has_value());
  EXPECT_FALSE(b().last_report.click.has_value());
  io.MouseDown[0] = false;
  panel();
  ASSERT_FALSE(app->main_window.toasts.empty());
  EXPECT_EQ(app->main_window.toasts.back().text, "Offline: the file isn\xe2\x80\x99t where it was.");
  EXPECT_TRUE(feature::Context(*app).library().shown());
  // A secondary click inside the selection keeps it; Remove from Catalog removes every selected photo.
  click_at(cell_centre(5));
  click_at(cell_centre(6), false, true);
  EXPECT_EQ(b().view.selected, (std::set<int64_t>{5, 6}));
  io.MousePos = cell_centre(6);
  io.MouseDown[1] = true;
  panel();
  io.MouseDown[1] = false;
  panel();
  EXPECT_EQ(b().view.selected, (std::set<int64_t>{5, 6}));
  EXPECT_TRUE(logged("Remove from Catalog"));
  posted();
  // Choose the last entry of the menu, "Remove from Catalog", at the bottom of the open popup.
  ImGuiWindow* popup = nullptr;
  for (ImGuiWindow* win : GImGui->Windows)
    if ((win->Flags & ImGuiWindowFlags_Popup) && win->Active) popup = win;
  ASSERT_NE(popup, nullptr);
  io.MousePos = ImVec2(popup->Pos.x + 20, popup->Pos.y + popup->Size.y - popup->WindowPadding.y - 4);
  panel();
  io.MouseDown[0] = true;
  panel();
  io.MouseDown[0] = false;
  panel();
  EXPECT_EQ(b().view.index.count(5), 0u);
  EXPECT_EQ(b().view.index.count(6), 0u);
  EXPECT_EQ(b().view.records.size(), 4u);
  bool forgot = false;
  for (auto& c : posted())
    if (auto* f = std::get_if<library::ChoreForget>(&c)) forgot = f->targets.size() == 2;
  EXPECT_TRUE(forgot);
}

TEST_F(LibraryUi, KeysMoveRateAndLabel) {
  panel();
  std::vector<library::PhotoRecord> recs;
  for (int64_t id = 1; id <= 11; ++id) recs.push_back(photo(id, "/p/" + std::to_string(id) + ".jpg"));
  list(recs);
  posted();
  // Arrow Left with no current photo selects the first.
  w.frame.events = {KeyEvent::press(SpecialKey::ArrowLeft)};
  panel();
  EXPECT_EQ(b().view.current, 1);
  EXPECT_EQ(b().view.selected, (std::set<int64_t>{1}));
  w.frame.events = {KeyEvent::press(SpecialKey::ArrowDown), KeyEvent::press(SpecialKey::ArrowDown)};
  panel();
  EXPECT_EQ(b().view.current, 6);  // one step of 5 columns, however many presses
  Modifiers shift;
  shift.shift = true;
  w.frame.events = {KeyEvent::press(SpecialKey::ArrowRight, shift)};
  panel();
  EXPECT_EQ(b().view.selected, (std::set<int64_t>{6, 7}));
  // Rating and label keys mark the selection and post one Marks chore.
  w.frame.events = {KeyEvent::press(Key::Digit4), KeyEvent::press(Key::Digit7)};
  panel();
  EXPECT_EQ(b().view.record(6)->rating, 4);
  EXPECT_EQ(b().view.record(7)->label, "yellow");
  auto chores_seen = posted();
  library::ChoreMarks* marks = nullptr;
  int marks_posted = 0;
  for (auto& c : chores_seen)
    if (auto* m = std::get_if<library::ChoreMarks>(&c)) {
      marks = m;
      ++marks_posted;
    }
  ASSERT_EQ(marks_posted, 1);
  EXPECT_EQ(marks->rating, 4);
  EXPECT_EQ(marks->label, "yellow");
  EXPECT_EQ(marks->targets.size(), 2u);
  // 7 again with every target yellow takes the label off.
  w.frame.events = {KeyEvent::press(Key::Digit7)};
  panel();
  EXPECT_EQ(b().view.record(6)->label, "");
  // Typing in a text field: the keys are the field's.
  w.text_focused = true;
  w.frame.events = {KeyEvent::press(Key::Digit0), KeyEvent::press(SpecialKey::ArrowRight)};
  panel();
  EXPECT_EQ(b().view.record(6)->rating, 4);
  EXPECT_EQ(b().view.current, 7);
  w.text_focused = false;
  // A dialog open: no keys either.
  open_library_export_dialog(feature::Context(*app, w));
  w.frame.events = {KeyEvent::press(Key::Digit0)};
  panel();
  EXPECT_EQ(b().view.record(6)->rating, 4);
}

TEST_F(LibraryUi, StaleListsAreDroppedAndFiltersLeaveANoMatchMessage) {
  panel();
  ASSERT_EQ(posted().size(), 1u);
  // A change posted while the list is read makes its answer stale: dropped, and listed again at once.
  lib().set_marks(true, 2, std::nullopt);  // no targets: nothing posted
  EXPECT_TRUE(posted().empty());
  library::post_chore(*b().workers, library::ChoreForget{});
  replies.send(library::ReplyListed{{photo(1, "/a/x.jpg")}});
  panel();
  EXPECT_TRUE(b().view.records.empty());
  auto again = posted();
  ASSERT_FALSE(again.empty());
  EXPECT_TRUE(std::holds_alternative<library::ChoreList>(again.back()));
  list({photo(1, "/a/x.jpg"), photo(2, "/b/y.jpg")});
  EXPECT_EQ(b().view.records.size(), 2u);
  library::LibraryFilter f;
  f.min_rating = 5;
  b().view.set_filter(f);
  panel();
  EXPECT_TRUE(logged("No photo matches the filters."));
  EXPECT_EQ(b().last_report.cells_drawn, 0u);
  EXPECT_TRUE(logged("0 photos"));
}

TEST_F(LibraryUi, SidePanelShowsTheCurrentPhotoAndItsActions) {
  panel();
  auto r = photo(3, "/shots/2023/beach.jpg");
  r.added = 1700000000;
  r.offline = true;
  list({r, photo(4, "/shots/2023/dune.jpg")});
  ImRect side(ImVec2(1000, 40), ImVec2(1300, 800));
  frame([&] { draw_library_side_panel(feature::Context(*app, w), side); });
  EXPECT_TRUE(logged("Choose a photo."));
  b().view.click(3, library::SelectMode::Replace);
  b().view.clear_selection();  // nothing selected, a photo clicked: n is 1
  frame([&] { draw_library_side_panel(feature::Context(*app, w), side); });
  EXPECT_TRUE(logged("beach.jpg"));
  EXPECT_TRUE(logged("/shots/2023"));
  EXPECT_TRUE(logged("Offline: the file isn\xe2\x80\x99t where it was."));
  EXPECT_TRUE(logged("Added: 14/11/2023"));
  EXPECT_TRUE(logged("Opened: never"));
  EXPECT_TRUE(logged("Paste settings on 1"));
  EXPECT_TRUE(logged("Export 1\xe2\x80\xa6"));
  EXPECT_TRUE(logged("Remove 1 from the catalog"));
  // Three selected, one hidden by the filter: n is 2.
  b().view.selected = {3, 4};
  frame([&] { draw_library_side_panel(feature::Context(*app, w), side); });
  EXPECT_TRUE(logged("Export 2\xe2\x80\xa6"));
  library::LibraryFilter f;
  f.search = "dune";
  b().view.set_filter(f);
  frame([&] { draw_library_side_panel(feature::Context(*app, w), side); });
  EXPECT_TRUE(logged("Export 1\xe2\x80\xa6"));
}

TEST_F(LibraryUi, DisabledFullWidthButtonNeverClicks) {
  ImGuiIO& io = ImGui::GetIO();
  bool clicked[2] = {false, false};
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("##buttons");
    ImGui::SetCursorScreenPos(ImVec2(10, 10));
    clicked[0] |= full_width_button("Open", false);
    ImGui::SetCursorScreenPos(ImVec2(10, 60));
    clicked[1] |= full_width_button("Copy", true);
    EXPECT_GE(ImGui::GetItemRectSize().y, 26.0f);
    ImGui::End();
  };
  for (float y : {20.0f, 70.0f}) {
    io.MousePos = ImVec2(100, y);
    frame(draw);
    io.MouseDown[0] = true;
    frame(draw);
    io.MouseDown[0] = false;
    frame(draw);
  }
  EXPECT_FALSE(clicked[0]);
  EXPECT_TRUE(clicked[1]);
}

TEST_F(LibraryUi, FilterBarWrapsWhenNarrowAndShowsTheJob) {
  panel();
  list({photo(1, "/a/x.jpg")});
  // Wide: one row of bar, then the count's row; the grid starts below.
  panel();
  EXPECT_TRUE(logged("1 photo"));
  ASSERT_EQ(b().last_report.cells.size(), 1u);
  const float wide_top = b().last_report.cells[0].second.Min.y;
  // Narrow: the left group on its own row and the boxes on rows below it push the grid down; wide again, it
  // comes back up.
  area = ImRect(ImVec2(0, 40), ImVec2(420, 800));
  panel();
  panel();
  EXPECT_TRUE(logged("All folders"));
  ASSERT_EQ(b().last_report.cells.size(), 1u);
  const float narrow_top = b().last_report.cells[0].second.Min.y;
  EXPECT_GT(narrow_top, wide_top + 2 * ImGui::GetFrameHeight());
  area = ImRect(ImVec2(0, 40), ImVec2(1400, 800));
  panel();
  panel();
  EXPECT_FLOAT_EQ(b().last_report.cells[0].second.Min.y, wide_top);
  // A job running: the add-folder button is disabled and the status shows with a spinner, then a bar.
  lib().export_job() = std::make_shared<LibraryExportJob>();
  auto [result_tx, result_rx] = io::OneShot<library::JobResult>::make();
  lib().export_job()->job = library::LibraryJob{std::move(result_rx), "Adding \xe2\x80\x9cx\xe2\x80\x9d\xe2\x80\xa6",
                                                std::make_shared<library::JobProgress>()};
  panel();
  EXPECT_TRUE(logged("Adding \xe2\x80\x9cx\xe2\x80\x9d\xe2\x80\xa6"));
  EXPECT_TRUE(logged("Cancel"));
  lib().export_job()->job->progress->total = 10;
  lib().export_job()->job->progress->done = 4;
  panel();
  EXPECT_TRUE(logged("4 / 10"));
  lib().export_job().reset();
}

TEST_F(LibraryUi, SidePanelSizesTheDocumentPanelsWhileTheLibraryIsHidden) {
  DocumentPanelParts parts;
  bool no_document = false;
  float height = -1, min_h = 0, max_h = 0;
  parts.no_document = [&] { no_document = true; };
  parts.upper = [&](float h, float lo, float hi) {
    height = h;
    min_h = lo;
    max_h = hi;
  };
  const ImRect side(ImVec2(900, 0), ImVec2(1200, 800));
  frame([&] { side_panel_ui(false, feature::Context(*app, w), side, parts); });
  EXPECT_TRUE(no_document);
  EXPECT_EQ(height, -1);
  Session s = small_session("three layers");
  s.document.layers.push_back(s.document.layers[0]);
  s.document.layers.push_back(s.document.layers[0]);
  app->documents.add_document(std::move(s));
  frame([&] { side_panel_ui(false, feature::Context(*app, w), side, parts); });
  EXPECT_EQ(height, 3 * 52 + 190);
  EXPECT_EQ(min_h, 246);
  EXPECT_EQ(max_h, 800 - 220);
  app->settings.layers_h = 400;
  frame([&] { side_panel_ui(false, feature::Context(*app, w), side, parts); });
  EXPECT_EQ(height, 400);
  app->settings.layers_folded = true;
  frame([&] { side_panel_ui(false, feature::Context(*app, w), side, parts); });
  EXPECT_EQ(height, 50);
  app->settings.layers_folded = false;
  app->settings.layers_h = 0;
  frame([&] { side_panel_ui(false, feature::Context(*app, w), ImRect(ImVec2(900, 0), ImVec2(1200, 400)), parts); });
  EXPECT_EQ(height, 246);  // never below 246, however little room there is
  // The library shown: its own content instead.
  frame([&] { side_panel_ui(true, feature::Context(*app, w), side, parts); });
  EXPECT_TRUE(logged("Choose a photo."));
}

TEST_F(LibraryUi, ExportDialogBodyFollowsTheFormatAndClosesOnEscapeOrABackdropClick) {
  panel();
  list({photo(1, "/a/1.jpg"), photo(2, "/a/2.jpg"), photo(3, "/a/3.jpg")});
  b().view.selected = {1, 2, 3};
  open_library_export_dialog(feature::Context(*app, w));
  auto dialog_frame = [&] { frame([&] { library_frame(feature::Context(*app, w)); }); };
  dialog_frame();
  dialog_frame();
  EXPECT_TRUE(logged("Export 3 photos"));
  EXPECT_TRUE(logged("Quality"));
  EXPECT_TRUE(logged("Choose Folder\xe2\x80\xa6"));
  feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>()->quality = 70;
  feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>()->format = libui::LibraryExportFormat::Tiff16;
  dialog_frame();
  EXPECT_FALSE(logged("Quality"));
  EXPECT_TRUE(logged("16-bit TIFF"));
  feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>()->format = libui::LibraryExportFormat::Jpeg;
  dialog_frame();
  EXPECT_TRUE(logged("Quality"));
  EXPECT_TRUE(logged("70"));
  b().view.selected = {2};
  dialog_frame();
  EXPECT_TRUE(logged("Export 1 photo"));
  // Escape discards the dialog and its choices.
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Escape] = 300;
  io.KeysDown[300] = true;
  dialog_frame();
  io.KeysDown[300] = false;
  EXPECT_FALSE(feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>());
  dialog_frame();
  // A click on the backdrop beside the dialog does too.
  open_library_export_dialog(feature::Context(*app, w));
  dialog_frame();
  dialog_frame();
  ASSERT_TRUE(feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>());
  io.MousePos = ImVec2(5, 5);
  dialog_frame();
  io.MouseDown[0] = true;
  dialog_frame();
  io.MouseDown[0] = false;
  EXPECT_FALSE(feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>());
}

TEST_F(LibraryUi, KeyboardActivationOfACellSelectsIt) {
  panel();
  std::vector<library::PhotoRecord> recs;
  for (int64_t id = 1; id <= 6; ++id) recs.push_back(photo(id, "/p/" + std::to_string(id) + ".jpg"));
  list(recs);
  panel();
  // The cell's id as the pointer finds it; then the pointer leaves and the toolkit activates the cell.
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = cell_centre(3);
  panel();
  const ImGuiID cell = GImGui->HoveredId;
  ASSERT_NE(cell, 0u);
  io.MousePos = ImVec2(-100, -100);
  panel();
  EXPECT_TRUE(b().view.selected.empty());
  ImGui::ActivateItem(cell);
  panel();
  EXPECT_EQ(b().view.selected, (std::set<int64_t>{3}));
  EXPECT_EQ(b().view.current, 3);
  EXPECT_FALSE(b().last_report.open.has_value());
  panel();  // one activation, one click
  EXPECT_FALSE(b().last_report.click.has_value());
}

TEST_F(LibraryUi, ExportFolderPickerOpensOverTheDialogAndTakesItsKeys) {
  panel();
  list({photo(1, "/a/1.jpg")});
  b().view.selected = {1};
  open_library_export_dialog(feature::Context(*app, w));
  auto dialog_frame = [&] { frame([&] { library_frame(feature::Context(*app, w)); }); };
  auto browser_shown = [] {
    for (ImGuiWindow* win : GImGui->Windows)
      if (win->Active && std::string(win->Name).find("##file-browser") != std::string::npos) return true;
    return false;
  };
  dialog_frame();
  ExportDialogFlags pick;
  pick.pick = true;
  finish_library_export_dialog(feature::Context(*app, w), pick, false);
  ASSERT_TRUE(b().picker);
  // Both stay open frame after frame: the picker is stacked on the dialog, not put in its place.
  for (int i = 0; i < 4; ++i) dialog_frame();
  EXPECT_TRUE(feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>());
  ASSERT_TRUE(b().picker);
  EXPECT_EQ(b().picker->browser.state(), FileBrowser::State::Open);
  EXPECT_TRUE(browser_shown());
  // Escape closes the picker only; the next Escape the dialog.
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Escape] = 300;
  io.KeysDown[300] = true;
  dialog_frame();
  io.KeysDown[300] = false;
  dialog_frame();
  EXPECT_FALSE(b().picker);
  EXPECT_TRUE(feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>());
  EXPECT_FALSE(feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>()->folder.has_value());
  io.KeysDown[300] = true;
  dialog_frame();
  io.KeysDown[300] = false;
  EXPECT_FALSE(feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>());
}

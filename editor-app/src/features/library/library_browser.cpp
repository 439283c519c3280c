/*
 * Draws the photo library with ImGui: filter bar, thumbnail grid, side panel and batch export
 * dialog, and the frame of the document side panel. The panels share one LibraryBrowser. Each
 * frame of the main panel first takes in the worker replies, then draws from the browser's view;
 * cells put clicks and menu choices into a GridReport, which is applied once the grid is drawn.
 * Thumbnails go in a circle: a drawn cell asks for one, a worker answers, and a later frame makes
 * the texture. library_frame polls the export job and runs the dialogs.
 */
#include "features/library/library_browser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "features/library/library_service.h"
#include "features/library/library_thumbnails.h"
#include "features/develop/shared/develop_copies.h"
#include "host/feature.h"
#include "host/services/window/window_service.h"
#include "host/services/background/background_service.h"
#include "host/services/documents/document_ops.h"
#include "host/raw_output.h"
#include "host/open_document.h"
#include "host/services/develop/develop_service.h"
#include "host/services/files/files_service.h"
#include "settings/settings.h"
#include "kit/panel_area.h"
#include "parts/layers_model.h"
#include "shell/window.h"
#include "io/open_facts.h"
#include "catalog/database.h"
#include "catalog/files.h"
#include "catalog/thumbnail.h"
#include "kit/i18n.h"
#include "kit/save_names.h"
#include "catalog/reveal.h"
#include "shell/logfile.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "shell/ui_renderer.h"

namespace fs = std::filesystem;

namespace {

constexpr ImU32 ACCENT = IM_COL32(240, 166, 58, 255);
constexpr ImU32 LIGHT = IM_COL32(230, 230, 230, 255);
constexpr ImU32 GREY = IM_COL32(156, 156, 156, 255);
constexpr ImU32 DIM_GREY = IM_COL32(132, 132, 132, 255);
constexpr ImU32 DIM_LINE = IM_COL32(74, 74, 74, 255);
constexpr ImU32 CELL_FILL = IM_COL32(43, 43, 43, 255);
constexpr ImU32 CELL_HOVER = IM_COL32(51, 51, 51, 255);
constexpr ImU32 CELL_SELECTED = IM_COL32(62, 62, 62, 255);
constexpr ImU32 SELECTION_OUTLINE = IM_COL32(168, 116, 41, 179);
constexpr ImU32 OFFLINE_TINT = IM_COL32(110, 110, 110, 255);

// Icon glyphs of the icon font, UTF-8.
constexpr const char* ICON_PLACEHOLDER = "\xee\x8b\x8a";  // U+E2CA
constexpr const char* ICON_OFFLINE = "\xee\x8b\xa4";      // U+E2E4
constexpr const char* ICON_DEVELOPED = "\xee\x90\xb4";    // U+E434
constexpr const char* ICON_DROP = "\xee\xa0\xb6";         // U+E836
constexpr const char* ICON_OPEN_PHOTO = "\xee\x89\x96";   // U+E256
constexpr const char* ICON_ADD_FOLDER = "\xee\x89\x98";   // U+E258
constexpr const char* ICON_SEARCH = "\xee\x8c\x8c";       // U+E30C
constexpr const char* ICON_LIBRARY = "\xee\x91\xa4";      // U+E464
constexpr const char* ICON_STAR_EMPTY = "\xee\x91\xaa";   // U+E46A
constexpr const char* ICON_OPEN = "\xee\x97\x9e";         // U+E5DE
constexpr const char* ICON_COPY = "\xee\x87\x8a";         // U+E1CA
constexpr const char* ICON_PASTE = "\xee\x86\x98";        // U+E198
constexpr const char* ICON_EXPORT = "\xee\xab\xb0";       // U+EAF0
constexpr const char* STAR = "\xe2\x98\x85";

// Copies the translation into a string of its own, since callers pass c_str() on to ImGui, which
// needs the terminating zero.
std::string tr(const feature::Context& cx, std::string_view key) { return std::string(i18n::tr(cx.lang(), key)); }
std::string with_icon(const char* icon, const std::string& text) { return std::string(icon) + "  " + text; }

ImFont* body_font() { return theme::font(theme::TextStyle::Body); }

// Measures without a width limit or wrapping, at the size given rather than at that of the font
// ImGui has pushed. Callers must draw with the same font and size, or the layout will not match
// the text.
ImVec2 text_size(ImFont* font, float size, const std::string& text) {
  return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str(), text.c_str() + text.size());
}

// Texts drawn straight into a draw list reach the interface's text log like widget texts do (the tests read it).
void log_text(const std::string& text) { ImGui::LogText("%s\n", text.c_str()); }

// A label at a pixel size: its box is laid out like an item, the text drawn into it.
ImVec2 sized_label(const std::string& text, float size, ImU32 colour, ImFont* font = nullptr) {
  font = font ? font : body_font();
  const ImVec2 sz = text_size(font, size, text);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The cursor position was read first because Dummy moves the cursor on; the text is then painted
  // into the space it reserved.
  ImGui::Dummy(sz);
  ImGui::GetWindowDrawList()->AddText(font, size, at, colour, text.c_str(), text.c_str() + text.size());
  log_text(text);
  return sz;
}

// A label centred horizontally in the current window's content width.
void centred_label(const std::string& text, float size, ImU32 colour, ImFont* font = nullptr) {
  font = font ? font : body_font();
  const float w = text_size(font, size, text).x;
  const float avail = ImGui::GetContentRegionAvail().x;
  // A text wider than the region starts at its left edge instead of being pushed out to the left
  // of it.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - w) * 0.5f));
  sized_label(text, size, colour, font);
}

// A clickable text at a pixel size; true when clicked.
bool clickable_label(const char* id, const std::string& text, float size, ImU32 colour, const std::string& hover) {
  const ImVec2 sz = text_size(body_font(), size, text);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // ImGui asserts on an invisible button of zero width or height, which an empty text would give,
  // hence the minimum of 1 px.
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(std::max(1.0f, sz.x), std::max(1.0f, sz.y)));
  ImGui::GetWindowDrawList()->AddText(body_font(), size, at, colour, text.c_str(), text.c_str() + text.size());
  log_text(text);
  if (!hover.empty() && ImGui::IsItemHovered()) widgets::set_tooltip("%s", hover.c_str());
  return clicked;
}

// Paints around a point and leaves the layout cursor alone, which suits marks drawn on top of a
// cell or an overlay.
void text_centred_at(ImDrawList* dl, ImFont* font, float size, ImVec2 centre, ImU32 colour, const std::string& text) {
  const ImVec2 sz = text_size(font, size, text);
  dl->AddText(font, size, ImVec2(centre.x - sz.x * 0.5f, centre.y - sz.y * 0.5f), colour, text.c_str(),
              text.c_str() + text.size());
  log_text(text);
}

// The text shortened with a trailing ellipsis, whole characters at a time, until it fits.
std::string elide_text(const std::string& text, ImFont* font, float size, float max_width) {
  if (text_size(font, size, text).x <= max_width) return text;
  std::string s = text;
  while (!s.empty()) {
    // Drop one whole UTF-8 character from the end.
    size_t cut = s.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    // The cut lies on the first byte of a character, so a two-byte letter goes as a whole and the
    // ellipsis never follows half of one.
    s.resize(cut);
    const std::string candidate = s + "\xe2\x80\xa6";
    if (text_size(font, size, candidate).x <= max_width) return candidate;
  }
  // Returned even when the ellipsis alone is wider than max_width, so a non-empty text never turns
  // into nothing.
  return "\xe2\x80\xa6";
}

// The slot can exist while the job in it is gone, so both are checked. This answer gates adding
// folders, pasting and starting another export.
bool job_running(const feature::Context& cx) {
  const std::shared_ptr<LibraryExportJob>& slot = library_service(cx).export_job();
  return slot && slot->job;
}

// Takes the waiting replies out of the workers' channel and applies them in order on the
// interface's side. Textures are created and freed here, ahead of the drawing of the grid.
void apply_worker_answers(LibraryBrowser& b) {
  if (!b.workers) return;
  std::vector<library::LibraryReply> replies;
  while (auto r = b.workers->replies.try_recv()) replies.push_back(std::move(*r));
  for (library::LibraryReply& reply : replies) {
    // A failed listing leaves the records as they are and just clears the two flags, so that a
    // later listing can be requested.
    if (std::holds_alternative<library::ReplyListFailed>(reply)) {
      b.workers->list_in_flight = false;
      b.workers->list_stale = false;
    } else if (auto* listed = std::get_if<library::ReplyListed>(&reply)) {
      // Read before the flags are cleared two lines below; otherwise an outdated listing could not
      // be told from a good one.
      const bool stale = b.workers->list_stale;
      b.workers->list_in_flight = false;
      b.workers->list_stale = false;
      if (stale) {
        // The outdated listing is dropped and the old records stay on screen. With listed_at
        // cleared, the panel also holds back its empty state until a listing is accepted.
        b.listing.listed_at.reset();
        continue;
      }
      b.view.set_records(std::move(listed->records));
      // The ids are gathered first because free_texture erases from the very map this loop walks.
      std::vector<int64_t> gone;
      for (auto& [id, t] : b.thumb_textures)
        if (!b.view.index.count(id)) gone.push_back(id);
      for (int64_t id : gone) b.free_texture(id);
    } else if (auto* loaded = std::get_if<library::ReplyThumbLoaded>(&reply)) {
      const auto& img = loaded->image;
      // An image needs four bytes per pixel: 200 × 100 takes 80000. A shorter buffer is skipped
      // before the texture upload could read past its end, and the multiplication is done in
      // size_t so that large sides do not overflow.
      if (img.width == 0 || img.height == 0 || img.pixels.size() < size_t{img.width} * img.height * 4) continue;
      ImTextureID tex = b.hooks.create_texture(static_cast<int>(img.width), static_cast<int>(img.height),
                                               img.pixels.data());
      if (!tex) {
        // The failure is stored with the version it happened for, so a thumbnail made later, with
        // another version, is not held back by it.
        b.thumb_failed.insert({loaded->id, loaded->version});
        continue;
      }
      // The old texture goes after the new one was created, so a failed creation leaves the cell
      // its picture. Overwriting the entry without this call would leak the old texture.
      b.free_texture(loaded->id);
      // The new entry starts with the present frame number; a zero would make it look like the
      // oldest texture at the next eviction.
      b.thumb_textures[loaded->id] = LibraryTexture{tex, img.width, img.height, loaded->version, b.frame_count};
    } else if (auto* failed = std::get_if<library::ReplyThumbFailed>(&reply)) {
      b.thumb_failed.insert({failed->id, failed->version});
    } else if (auto* blank = std::get_if<library::ReplyThumbBlank>(&reply)) {
      b.thumb_failed.insert({blank->id, blank->version});
      // The record goes back to 0, the value for no thumbnail. The failure above was noted under
      // the old version, not under 0, which stands for a failed make.
      if (auto* r = b.view.record(blank->id)) r->thumb_at = 0;
    } else if (auto* made = std::get_if<library::ReplyThumbMade>(&reply)) {
      // A time of 0 reports that no thumbnail could be made. It is filed under version 0, where
      // thumbnail_bookkeeping looks for make_failed.
      if (made->thumb_at == 0) {
        b.thumb_failed.insert({made->id, 0});
      } else {
        b.thumb_made.insert(made->id);
        // The record is updated in place, so the cell can ask for the new thumbnail without
        // waiting for another listing.
        if (auto* r = b.view.record(made->id)) r->thumb_at = made->thumb_at;
      }
    }
  }
}

// Looks for one offline photo, stopping at the first, and lets offline_recheck_due weigh that
// against the time of the last recheck. The time is stamped before the recheck starts, as the next
// frame's check measures from it.
void offline_recheck(LibraryBrowser& b, double now) {
  bool any_offline = false;
  for (const auto& r : b.view.records)
    if (r.offline) {
      any_offline = true;
      break;
    }
  if (!libui::offline_recheck_due(b.offline_recheck_at, now, any_offline)) return;
  b.offline_recheck_at = now;
  b.hooks.start_offline_recheck();
}

// Compares the catalog's revision counter with the state of the last listing and asks the workers
// for a new one when libui::listing_step says so. The answer comes back through
// apply_worker_answers in a later frame.
void catalog_listing(LibraryBrowser& b, WindowContext& window) {
  if (!b.workers) return;
  const uint64_t revision = catalog::catalog_revision.load();
  switch (libui::listing_step(b.listing, b.workers->list_in_flight, revision, window.time())) {
    case libui::ListStep::Nothing: return;
    // This check runs when a frame is drawn; without the requested repaint an idle window might
    // not come back to it.
    case libui::ListStep::WaitASecond: window.request_repaint_after(1.0); return;
    case libui::ListStep::Request: library::post_chore(*b.workers, library::ChoreList{}); return;
  }
}

// Turns the frame's key events into marks, a move of the current photo and an opening, in that
// order. Since the move comes before the opening, an arrow key and the open key in the same frame
// open the photo moved to.
void library_keys(const feature::Context& cx, WindowContext& window, LibraryBrowser& b, size_t columns) {
  // A file picker is a dialog too: its keys are not the grid's.
  if (window.text_focus() || ImGui::GetIO().WantTextInput || !cx.background().is_free() || b.picker || cx.files().file_browser_open()) return;
  const libui::KeyPlan plan = libui::plan_keys(window.input().events, columns);
  // Rating 0 is a real value, no stars, so whether a rating was given at all travels in a separate
  // flag.
  if (plan.rating || plan.label)
    library_service(cx).set_marks(plan.rating.has_value(), plan.rating.value_or(0), plan.label);
  if (plan.move) {
    // Positions are taken from the visible list, which is brought up to date before the move is
    // worked out on it.
    b.view.refresh();
    if (auto pos = libui::moved_position(b.view, *plan.move)) {
      const int64_t id = b.view.visible[*pos];
      if (plan.shift) {
        b.view.click(id, library::SelectMode::Range);
      } else {
        // A move without Shift shrinks the selection to one photo and moves the anchor there, so
        // that a later Shift move extends from this place.
        b.view.selected = {id};
        b.view.anchor = id;
        b.view.current = id;
      }
      // draw_photo_area calls this function before it draws the grid, so the flag is used up in
      // the same frame.
      b.scroll_to_current = true;
    }
  }
  if (plan.open && b.view.current) library_service(cx).open_photo(cx, *b.view.current);
}

// Ctrl and Command count alike. The combination with Shift is tested first, because the plain
// Shift test would catch it too and lose the adding.
library::SelectMode click_mode(const Modifiers& m) {
  const bool cmd = m.command || m.ctrl;
  if (cmd && m.shift) return library::SelectMode::RangeAdd;
  if (m.shift) return library::SelectMode::Range;
  if (cmd) return library::SelectMode::Toggle;
  return library::SelectMode::Replace;
}

// Carries out what the cells reported, after the grid is finished. The action numbers are the
// positions of the entries in library_photo_menu; a reordering there must be repeated in this
// switch.
void apply_report(const feature::Context& cx, LibraryBrowser& b, const GridReport& report) {
  if (report.click) b.view.click(report.click->first, click_mode(report.click->second));
  if (report.open) library_service(cx).open_photo(cx, *report.open);
  if (report.context) {
    const auto [action, p] = *report.context;
    switch (action) {
      case 0: library_service(cx).open_photo(cx, p); break;
      case 1:
        if (auto* r = b.view.record(p)) b.hooks.reveal(r->path);
        break;
      // From here on the actions get no photo of their own. The right click that opened the menu
      // has already made sure that p is in the selection.
      case 2: library_service(cx).copy_develop(cx); break;
      case 3: library_service(cx).paste_develop(cx); break;
      case 4: open_library_export_dialog(cx); break;
      case 5: library_service(cx).forget_selected_photos(); break;
      default: break;
    }
  }
}

// The photo context menu's entries; the chosen action.
std::optional<uint8_t> library_photo_menu(const feature::Context& cx) {
  std::optional<uint8_t> chosen;
  const char* keys[] = {"lib.open", "lib.reveal.other", "cmd.develop.copy", "lib.paste", "lib.export", "lib.forget"};
  for (uint8_t i = 0; i < 6; ++i) {
    // Entry 3 pastes, which needs a development copied before; the other entries are enabled at
    // all times.
    const bool enabled = i != 3 || cx.state<feature::DevelopCopies>().develop_clipboard.has_value();
    if (ImGui::MenuItem(tr(cx, keys[i]).c_str(), nullptr, false, enabled)) chosen = i;
  }
  return chosen;
}

// Draws the filtered photos and settles what happened to them. The order counts: keys first, so
// the grid can scroll to the new current photo, then the cells, then eviction, and last the
// report, which may change the view.
void draw_photo_area(const feature::Context& cx, WindowContext& window, LibraryBrowser& b, const ImRect& area, size_t columns) {
  b.view.refresh();
  // Cleared at once, so that the early return below does not leave behind the cells of an earlier
  // frame.
  b.last_report = GridReport{};
  // A copy, so that rows, scrolling and cells work on one and the same list even if the view is
  // refreshed by a key handled below.
  const std::vector<int64_t> visible = b.view.visible;
  if (visible.empty()) {
    ImGui::Dummy(ImVec2(0, 60));
    library_no_match_message(cx);
    library_drop_overlay(cx, area);
    return;
  }
  library_keys(cx, window, b, columns);
  const float cell = library_service(cx).cell();
  const float h = libui::grid_row_height(cell);
  const size_t rows = libui::grid_rows(visible.size(), columns);
  const ImVec2 size = ImGui::GetContentRegionAvail();
  GridReport report;
  if (ImGui::BeginChild("##library-grid", size, false, ImGuiWindowFlags_NoBackground)) {
    // The flag is taken and cleared in one step. Left set, it would pull the grid back to the
    // current photo every frame and fight the user's scrolling.
    const bool scroll = std::exchange(b.scroll_to_current, false);
    if (scroll && b.view.current) {
      auto it = std::find(visible.begin(), visible.end(), *b.view.current);
      if (it != visible.end()) {
        if (auto y = libui::scroll_to_position(static_cast<size_t>(it - visible.begin()), columns, h,
                                               ImGui::GetScrollY(), ImGui::GetWindowHeight()))
          ImGui::SetScrollY(*y);
      }
    }
    const float top = ImGui::GetScrollY();
    const float bottom = top + ImGui::GetWindowHeight();
    // Just the rows in view are submitted as items, so the cost of a frame follows the window's
    // height and not the size of the library.
    const auto [first, last] = libui::rows_in_view(top, bottom, h, rows);
    report = library_grid_rows(cx, first, last, columns, visible);
    // The content is every row high, whichever rows were drawn.
    ImGui::SetCursorPosY(static_cast<float>(rows) * h + 4.0f);
    ImGui::Dummy(ImVec2(1, 1));
  }
  // ImGui wants EndChild after every BeginChild, also when that returned false and nothing was
  // drawn.
  ImGui::EndChild();
  // Eviction: the least recently drawn textures beyond the bound go.
  std::vector<libui::TextureUse> uses;
  uses.reserve(b.thumb_textures.size());
  // Cells drawn in this frame have just renewed last_use, so they count as the newest. Run before
  // the grid, this could free a texture that is about to be shown.
  for (const auto& [id, t] : b.thumb_textures) uses.push_back({id, t.last_use});
  for (int64_t id : libui::textures_to_evict(std::move(uses), report.cells_drawn)) b.free_texture(id);
  b.last_report = report;
  // Held back until here because it can change the selection, open a photo or forget photos whose
  // cells were just being walked.
  apply_report(cx, b, report);
  library_drop_overlay(cx, area);
}

// Fills the hooks that are still empty and leaves those already set, so a caller can put in its
// own beforehand. The entry points of the panels call it every frame; after the first time it has
// nothing left to do.
void default_hooks(WindowContext& window, LibraryHooks& h) {
  if (!h.create_texture) {
    // Create and destroy are set as a pair on the same renderer. Both keep the window's address,
    // so that window has to outlive the textures, which ~LibraryBrowser still frees through the
    // hook.
    WindowContext* w = &window;
    h.create_texture = [w](int width, int height, const uint8_t* rgba) {
      return w->renderer().create_texture(width, height, rgba, TextureFilter::Linear);
    };
    h.destroy_texture = [w](ImTextureID t) { w->renderer().destroy_texture(t); };
  }
  if (!h.start_offline_recheck)
    h.start_offline_recheck = [] { return library::spawn_offline_thread(catalog::global_catalog()); };
  if (!h.reveal) h.reveal = [](const fs::path& p) { library::reveal_in_file_manager(p); };
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------

LibraryBrowser::~LibraryBrowser() {
  // Does not go through free_texture, which would erase entries from the map during this walk.
  for (auto& [id, t] : thumb_textures)
    if (t.texture && hooks.destroy_texture) hooks.destroy_texture(t.texture);
}

// Destroys the texture and forgets its entry. An id without a texture is simply ignored, so
// callers such as apply_worker_answers need not check first.
void LibraryBrowser::free_texture(int64_t id) {
  auto it = thumb_textures.find(id);
  if (it == thumb_textures.end()) return;
  if (it->second.texture && hooks.destroy_texture) hooks.destroy_texture(it->second.texture);
  thumb_textures.erase(it);
}

// One frame of the library's main page. Replies, rechecks and the sort order are dealt with before
// the window begins, so that the records and textures do not change through them halfway through
// the grid.
void draw_library_panel(const feature::Context& cx, const ImRect& area) {
  WindowContext& window = cx.window();
  LibraryBrowser& b = library_service(cx).browser();
  default_hooks(window, b.hooks);
  const double now = window.time();
  // The reduced copy of a photo opened from here fits the library's area on this screen.
  io::preview_target.store(libui::preview_side_for(area.GetWidth(), area.GetHeight(), window.pixels_per_point()));
  // The catalog workers start on first use.
  library_workers(b);
  // Folders waiting to be added go in once no batch export runs.
  if (!job_running(cx)) library_service(cx).add_waiting_folders(cx);
  // The workers' answers, the recheck of offline photos, and a new listing when the catalog changed.
  apply_worker_answers(b);
  offline_recheck(b, now);
  catalog_listing(b, window);
  // Thumbnail requests not renewed for two frames are dropped.
  ++b.frame_count;
  if (b.workers) {
    // Cells on screen renew their requests further down in this frame, through
    // thumbnail_bookkeeping; those of photos scrolled away are left to age.
    libui::age_requests(*b.workers->thumb_load);
    libui::age_requests(*b.workers->thumb_make);
  }
  // Cell size and sort order, kept in bounds and in the settings.
  library_service(cx).cell() = libui::normalised_cell_size(library_service(cx).cell());
  cx.settings().library_cell = library_service(cx).cell();
  const uint8_t sort = static_cast<uint8_t>(b.view.sort);
  // A sort order chosen in the status bar in the last frame reaches the settings here. Values
  // above 2 are held at 2, the last of the three orders.
  cx.settings().library_sort = sort <= 2 ? sort : 2;
  library_service(cx).set_sort(cx.settings().library_sort);

  ImGui::SetNextWindowPos(area.Min);
  ImGui::SetNextWindowSize(area.GetSize());
  // The two styles are meant for this window alone and are popped right after Begin, so that the
  // child windows and popups inside keep the usual ones.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse |
                                 ImGuiWindowFlags_NoMove;
  const bool open = ImGui::Begin("##library", nullptr, flags);
  ImGui::PopStyleVar(2);
  if (open) {
    const size_t columns = libui::grid_columns(ImGui::GetContentRegionAvail().x, library_service(cx).cell());
    // The photos, or the empty state once a finished listing found none.
    if (!b.view.records.empty()) {
      library_filter_bar(cx);
      draw_photo_area(cx, window, b, area, columns);
    } else if (job_running(cx)) {
      library_filter_bar(cx);
      if (job_running(cx)) draw_photo_area(cx, window, b, area, columns);
    } else if (b.listing.listed_at && !(b.workers && b.workers->list_in_flight)) {
      // Until a listing was accepted and none is under way the page stays blank; otherwise a
      // well-filled catalog would flash the empty state at start.
      library_empty_state(cx, area);
    }
  }
  ImGui::End();
}

// ---------------------------------------------------------------------------------------------------------------
// Filter bar.

namespace {

// The width a box last drew at, kept in the interface's per-context memory.
ImGuiID box_width_key(int kind) {
  // library_filter_boxes writes under this key and library_filter_bar reads it. GetStateStorage
  // belongs to the current window, so both must run in the same one.
  const std::string key = "lib-filter-width" + std::to_string(kind);
  return ImHashStr(key.c_str());
}

// Stands in for the real width until the box has been drawn once. A text of 80 px with 4 px
// padding, a 20 px arrow and 4 px inner spacing gives 80 + 8 + 20 + 4 + 6 = 118 px, unless the
// minimum of its kind is larger.
float estimated_box_width(int kind, const std::string& text) {
  const ImGuiStyle& st = ImGui::GetStyle();
  const float arrow = ImGui::GetFrameHeight();
  return std::max(libui::FILTER_MIN_WIDTH[kind],
                  ImGui::CalcTextSize(text.c_str()).x + 2 * st.FramePadding.x + arrow + st.ItemInnerSpacing.x + 6.0f);
}

void library_bar_actions(const feature::Context& cx, library::LibraryFilter& copy, char* search,
                         size_t search_size) {
  ImGui::Dummy(ImVec2(8, 0));
  ImGui::SameLine(0, 0);
  if (ImGui::Button(with_icon(ICON_OPEN_PHOTO, tr(cx, "open.photo")).c_str())) cx.files().open_file_browser();
  ImGui::SameLine();
  // Folders cannot be added while a batch export runs; opening a photo stays possible.
  ImGui::BeginDisabled(job_running(cx));
  if (ImGui::Button(with_icon(ICON_ADD_FOLDER, tr(cx, "cmd.lib.folder")).c_str())) library_service(cx).pick_folder(cx);
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::Dummy(ImVec2(6, 0));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(160);
  // The filter takes over the buffer on an edit alone. A search longer than the 511 bytes that fit
  // is therefore not cut merely by being shown.
  if (ImGui::InputTextWithHint("##lib-search", with_icon(ICON_SEARCH, tr(cx, "lib.search")).c_str(), search,
                               search_size))
    copy.search = search;
}

// Draws the boxes named in kinds on one row, in that order: 0 folder, 1 show, 2 least rating, 3
// label. The kind also indexes texts and the minimum widths. Choices go into copy; the view sees
// them when library_filter_bar hands the copy over.
void library_filter_boxes(const feature::Context& cx, library::LibraryFilter& copy, const std::vector<int>& kinds,
                          const std::vector<std::string>& texts) {
  LibraryBrowser& b = library_service(cx).browser();
  ImGuiStorage* storage = ImGui::GetStateStorage();
  bool first = true;
  for (int kind : kinds) {
    if (!first) ImGui::SameLine();
    first = false;
    const float w = std::max(libui::FILTER_MIN_WIDTH[kind], estimated_box_width(kind, texts[kind]));
    ImGui::SetNextItemWidth(w);
    const std::string id = "##lib-filter" + std::to_string(kind);
    if (ImGui::BeginCombo(id.c_str(), texts[kind].c_str())) {
      switch (kind) {
        case 0: {
          if (ImGui::Selectable(tr(cx, "lib.folder.all").c_str(), !copy.folder) && copy.folder) copy.folder.reset();
          for (const fs::path& f : b.view.folders) {
            // Two folders count as the same when each lies within the other, which does not depend
            // on both paths being written alike.
            const bool sel = copy.folder && library::path_in_folder(*copy.folder, f) &&
                             library::path_in_folder(f, *copy.folder);
            // The full path serves as the id, since two folders can share the short name shown,
            // such as 2023 under two parents, and would then collide.
            ImGui::PushID(catalog::path_text_lossy(f).c_str());
            if (ImGui::Selectable(libui::folder_short_name(f).c_str(), sel) && !sel) copy.folder = f;
            if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", catalog::path_text_lossy(f).c_str());
            ImGui::PopID();
          }
          break;
        }
        case 1:
          for (uint8_t v = 0; v < 4; ++v) {
            const auto show = static_cast<library::LibraryShow>(v);
            if (ImGui::Selectable(libui::show_text(cx.lang(), show).c_str(), copy.show == show)) copy.show = show;
          }
          break;
        case 2:
          for (uint8_t n = 0; n <= 5; ++n) {
            const std::string t = n == 0 ? tr(cx, "lib.rating.any") : libui::rating_entry_text(n);
            if (ImGui::Selectable(t.c_str(), copy.min_rating == n)) copy.min_rating = n;
          }
          break;
        case 3:
          if (ImGui::Selectable(tr(cx, "lib.label.any").c_str(), !copy.label)) copy.label.reset();
          for (const auto& l : libui::LIBRARY_LABELS) {
            const bool sel = copy.label && *copy.label == l.name;
            if (ImGui::Selectable(libui::label_text(cx.lang(), l.name).c_str(), sel) && !sel) copy.label = l.name;
          }
          break;
        default: break;
      }
      ImGui::EndCombo();
    }
    // Remembered for the next frame, when library_filter_bar decides from these widths how many
    // rows the bar needs.
    storage->SetFloat(box_width_key(kind), ImGui::GetItemRectSize().x);
  }
}

// Draws an arc of 4.2 radians, about two thirds of a circle, whose start moves on by 6 radians a
// second, a little over one second a turn. It moves only as long as frames are drawn;
// library_frame requests them while a job runs.
void draw_spinner(float radius, ImU32 colour) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(radius * 2, radius * 2));
  const ImVec2 c(at.x + radius, at.y + radius);
  const float t = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PathArcTo(c, radius - 1.5f, t, t + 4.2f, 20);
  dl->PathStroke(colour, 0, 2.0f);
}

void library_bar_status(const feature::Context& cx) {
  LibraryBrowser& b = library_service(cx).browser();
  // The filter was handed over just before this call, so the view is refreshed again for the count
  // to match what the grid will show.
  b.view.refresh();
  ImGui::Dummy(ImVec2(10, 0));
  ImGui::SameLine();
  sized_label(libui::count_text(cx.lang(), b.view.visible.size(), b.view.selected.size()), 11.5f, DIM_GREY);
  ImGui::SameLine();
  ImGui::Dummy(ImVec2(12, 0));
  ImGui::SameLine();
  static const char* sort_keys[] = {"lib.sort.recent", "lib.sort.added", "lib.sort.name"};
  // Keeps the index within sort_keys whatever value the view holds.
  const size_t current = std::min<size_t>(static_cast<size_t>(b.view.sort), 2);
  ImGui::SetNextItemWidth(150);
  if (ImGui::BeginCombo("##lib-sort", tr(cx, sort_keys[current]).c_str())) {
    for (uint8_t i = 0; i < 3; ++i)
      if (ImGui::Selectable(tr(cx, sort_keys[i]).c_str(), i == current) && i != current)
        b.view.set_sort(static_cast<library::LibrarySort>(i));
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(120);
  // The slider writes straight into the shared cell size; draw_library_panel brings it into bounds
  // and into the settings in the next frame.
  ImGui::SliderFloat("##lib-size", &library_service(cx).cell(), 120.0f, 340.0f, "");
  if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", tr(cx, "lib.size").c_str());
  if (job_running(cx)) {
    const library::LibraryJob& job = *library_service(cx).export_job()->job;
    ImGui::SameLine();
    ImGui::Dummy(ImVec2(12, 0));
    ImGui::SameLine();
    sized_label(job.status, 11.5f, GREY);
    ImGui::SameLine();
    // The two counters are atomics filled by the job's thread, and a job may have no progress
    // object yet.
    const uint64_t total = job.progress ? job.progress->total.load() : 0;
    const uint64_t done = job.progress ? job.progress->done.load() : 0;
    // While the total is 0 the length of the job is unknown and the spinner turns, which also
    // avoids a division by zero. With 3 of 12 done the bar stands at 0.25 and reads 3 / 12.
    if (total > 0) {
      const std::string overlay = std::to_string(done) + " / " + std::to_string(total);
      ImGui::ProgressBar(std::min(1.0f, static_cast<float>(done) / static_cast<float>(total)), ImVec2(160, 0),
                         overlay.c_str());
    } else {
      draw_spinner(ImGui::GetFrameHeight() * 0.5f, ACCENT);
    }
    ImGui::SameLine();
    // Sets a flag for the job to see and no more. The job counts as running until library_frame
    // receives its result.
    if (ImGui::Button(tr(cx, "cancel").c_str()) && job.progress) job.progress->cancel.store(true);
  }
}

}  // namespace

// Lets the controls edit a copy of the filter and hands it to the view once at the end, so that
// the texts measured and the boxes drawn all stem from the same filter.
void library_filter_bar(const feature::Context& cx) {
  LibraryBrowser& b = library_service(cx).browser();
  const ImGuiStyle& st = ImGui::GetStyle();
  ImGui::Dummy(ImVec2(0, 8));
  library::LibraryFilter copy = b.view.filter;
  // These must be the same texts as the buttons in library_bar_actions, because the width of the
  // left group is worked out from them before anything is drawn.
  const std::string open_text = with_icon(ICON_OPEN_PHOTO, tr(cx, "open.photo"));
  const std::string add_text = with_icon(ICON_ADD_FOLDER, tr(cx, "cmd.lib.folder"));
  const std::vector<std::string> texts = libui::filter_box_texts(cx.lang(), copy);
  ImGuiStorage* storage = ImGui::GetStateStorage();
  float widths[4];
  for (int k = 0; k < 4; ++k) {
    // The -1 marks a box not drawn yet in this window, for which the estimate is used.
    const float stored = storage->GetFloat(box_width_key(k), -1.0f);
    widths[k] = stored > 0 ? stored : estimated_box_width(k, texts[k]);
  }
  const float avail = ImGui::GetContentRegionAvail().x;
  const float s = st.ItemSpacing.x;
  const float left = libui::left_group_width(ImGui::CalcTextSize(open_text.c_str()).x,
                                             ImGui::CalcTextSize(add_text.c_str()).x, st.FramePadding.x, s);
  char search[512];
  std::snprintf(search, sizeof search, "%s", copy.search.c_str());
  if (libui::bar_fits_one_row(avail, left, s, widths)) {
    library_bar_actions(cx, copy, search, sizeof search);
    ImGui::SameLine();
    library_filter_boxes(cx, copy, {0, 1, 2, 3}, texts);
  } else {
    // On a narrow window the buttons and the search keep the first row, and the boxes go below in
    // as many rows as the plan gives.
    library_bar_actions(cx, copy, search, sizeof search);
    for (const std::vector<int>& row : libui::plan_filter_rows(avail, s, widths)) {
      ImGui::Dummy(ImVec2(8, 0));
      ImGui::SameLine(0, 0);
      library_filter_boxes(cx, copy, row, texts);
    }
  }
  b.view.set_filter(std::move(copy));
  library_bar_status(cx);
  ImGui::Dummy(ImVec2(0, 6));
}

void library_no_match_message(const feature::Context& cx) {
  centred_label(ICON_DROP, 40.0f, DIM_GREY);
  ImGui::Dummy(ImVec2(0, 8));
  centred_label(tr(cx, "lib.none"), 13.0f, GREY);
}

void library_drop_overlay(const feature::Context& cx, const ImRect& rect) {
  if (!cx.main_window().files_hovering()) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImRect clip = rect;
  // PushClipRect with false replaces the current clip instead of narrowing it, so the intersection
  // is made by hand; otherwise the overlay could paint outside its window.
  clip.ClipWith(ImRect(dl->GetClipRectMin(), dl->GetClipRectMax()));
  dl->PushClipRect(clip.Min, clip.Max, false);
  const ImVec2 a(rect.Min.x + 14, rect.Min.y + 14), z(rect.Max.x - 14, rect.Max.y - 14);
  dl->AddRectFilled(a, z, IM_COL32(0, 0, 0, 150), 12.0f);
  // The inset of 0.75 is half the stroke of 1.5, which keeps the outline within the filled
  // rectangle.
  dl->AddRect(ImVec2(a.x + 0.75f, a.y + 0.75f), ImVec2(z.x - 0.75f, z.y - 0.75f), ACCENT, 12.0f, 0, 1.5f);
  const ImVec2 c((a.x + z.x) * 0.5f, (a.y + z.y) * 0.5f);
  text_centred_at(dl, body_font(), 36.0f, ImVec2(c.x, c.y - 26), ACCENT, ICON_DROP);
  text_centred_at(dl, theme::semibold(18.0f), 18.0f, ImVec2(c.x, c.y + 12), LIGHT, tr(cx, "lib.drop"));
  text_centred_at(dl, body_font(), 12.5f, ImVec2(c.x, c.y + 38), GREY, tr(cx, "lib.drop.body"));
  dl->PopClipRect();
}

// Shown in place of the grid when the catalog holds no photos. While files hover over the window
// the box lights up and shows the drop text alone; otherwise it offers the title, the hint, two
// buttons and the sample photo.
void library_empty_state(const feature::Context& cx, const ImRect& area) {
  const bool hovered = cx.main_window().files_hovering();
  const float w = std::min(area.GetWidth() - 48.0f, 480.0f), h = 300.0f;
  const ImVec2 c = area.GetCenter();
  const ImRect box(ImVec2(c.x - w * 0.5f, c.y - h * 0.5f), ImVec2(c.x + w * 0.5f, c.y + h * 0.5f));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (hovered) dl->AddRectFilled(box.Min, box.Max, IM_COL32(240, 166, 58, 15), 12.0f);
  // Dashed outline: 8 px dashes, 6 px gaps along the closed rectangle.
  const ImU32 line = hovered ? ACCENT : DIM_LINE;
  const ImVec2 corners[5] = {box.Min, ImVec2(box.Max.x, box.Min.y), box.Max, ImVec2(box.Min.x, box.Max.y), box.Min};
  // The distance into the 14 px pattern is carried from edge to edge, so dashes bend round the
  // corners. After an edge of 480 px the phase is 4, and the next edge begins with the remaining 4
  // px of that dash.
  float phase = 0.0f;
  for (int e = 0; e < 4; ++e) {
    const ImVec2 p = corners[e], q = corners[e + 1];
    const float len = std::hypot(q.x - p.x, q.y - p.y);
    if (len <= 0) continue;
    const ImVec2 d((q.x - p.x) / len, (q.y - p.y) / len);
    float t = 0.0f;
    while (t < len) {
      // One of the two lengths is what remains of the current dash or gap, the other is 0. At 10
      // px into the pattern 4 px of gap are left. Both steps are cut off at the corner.
      const float period_pos = std::fmod(phase + t, 14.0f);
      const float in_dash = period_pos < 8.0f ? 8.0f - period_pos : 0.0f;
      const float in_gap = period_pos < 8.0f ? 0.0f : 14.0f - period_pos;
      if (in_dash > 0) {
        const float end = std::min(len, t + in_dash);
        dl->AddLine(ImVec2(p.x + d.x * t, p.y + d.y * t), ImVec2(p.x + d.x * end, p.y + d.y * end), line, 1.5f);
        t = end;
      } else {
        t = std::min(len, t + in_gap);
      }
    }
    phase = std::fmod(phase + len, 14.0f);
  }
  // Contents in the box shrunk by 28 px, centred.
  const ImRect inner(ImVec2(box.Min.x + 28, box.Min.y + 28), ImVec2(box.Max.x - 28, box.Max.y - 28));
  ImGui::SetCursorScreenPos(inner.Min);
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(inner.Max.x);
  // Moves the cursor sideways and keeps its height, so it has to be called again before each item;
  // an item too wide starts at the left edge.
  auto centre_x = [&](float item_w) { ImGui::SetCursorScreenPos(ImVec2(inner.Min.x + std::max(0.0f, (inner.GetWidth() - item_w) * 0.5f), ImGui::GetCursorScreenPos().y)); };
  ImGui::Dummy(ImVec2(0, 6));
  centre_x(text_size(body_font(), 34.0f, ICON_DROP).x);
  sized_label(ICON_DROP, 34.0f, hovered ? ACCENT : GREY);
  ImGui::Dummy(ImVec2(0, 4));
  if (hovered) {
    const std::string t = tr(cx, "lib.drop");
    centre_x(text_size(theme::semibold(17.0f), 17.0f, t).x);
    sized_label(t, 17.0f, LIGHT, theme::semibold(17.0f));
  } else {
    const std::string title = tr(cx, "empty.title");
    centre_x(text_size(theme::semibold(17.0f), 17.0f, title).x);
    sized_label(title, 17.0f, LIGHT, theme::semibold(17.0f));
    ImGui::Dummy(ImVec2(0, 2));
    // The hint, wrapped within the inner box, each line centred.
    const std::string hint = tr(cx, "lib.empty");
    ImFont* f = body_font();
    const char* s = hint.c_str();
    const char* end = s + hint.size();
    while (s < end) {
      const char* brk = f->CalcWordWrapPositionA(12.5f / f->FontSize, s, end, inner.GetWidth());
      // When not even one character fits, the wrap position does not advance; the forced step of
      // one byte keeps the loop from running forever.
      if (brk == s) brk = s + 1;
      std::string line(s, brk);
      centre_x(text_size(f, 12.5f, line).x);
      sized_label(line, 12.5f, GREY);
      // The blanks at the break are skipped, or they would count towards the width of the next
      // line and shift it off centre.
      s = brk;
      while (s < end && (*s == ' ' || *s == '\n')) ++s;
    }
    ImGui::Dummy(ImVec2(0, 14));
    const std::string open = tr(cx, "open.photo"), folder = tr(cx, "cmd.lib.folder");
    const ImGuiStyle& st = ImGui::GetStyle();
    // The two buttons are centred as one group: both texts, the padding on four sides and one gap.
    // ImGui lays them out from the left, so the total must be known beforehand.
    const float bw = ImGui::CalcTextSize(open.c_str()).x + ImGui::CalcTextSize(folder.c_str()).x +
                     4 * st.FramePadding.x + st.ItemSpacing.x;
    centre_x(bw);
    if (ImGui::Button(open.c_str())) cx.files().open_file_browser();
    ImGui::SameLine();
    if (ImGui::Button(folder.c_str())) library_service(cx).pick_folder(cx);
    ImGui::Dummy(ImVec2(0, 6));
    const std::string sample = tr(cx, "empty.sample");
    centre_x(text_size(body_font(), ImGui::GetFontSize(), sample).x);
    if (clickable_label("##lib-sample", sample, ImGui::GetFontSize(), GREY, "")) cx.files().open_sample_photo();
  }
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
}

// ---------------------------------------------------------------------------------------------------------------
// Grid cells.

namespace {

// Runs for every cell drawn. It marks the photo's texture as used in this frame, gathers what is
// known of earlier loads and makes, and passes on the request libui::thumbnail_request chooses.
// Repeating it each frame keeps the request of a visible cell alive.
void thumbnail_bookkeeping(LibraryBrowser& b, int64_t p, const library::PhotoRecord& r) {
  auto tex = b.thumb_textures.find(p);
  if (tex != b.thumb_textures.end()) tex->second.last_use = b.frame_count;
  libui::CellThumbState st;
  if (tex != b.thumb_textures.end()) st.texture_version = tex->second.version;
  st.load_failed = b.thumb_failed.count({p, r.thumb_at}) > 0;
  // Version 0 is the key of a failed make, as apply_worker_answers stores it; a failed load is
  // kept under the thumbnail's own version.
  st.make_failed = b.thumb_failed.count({p, 0}) > 0;
  st.made = b.thumb_made.count(p) > 0;
  // The last argument tells whether there are workers to ask. The two asking cases use them
  // without a further check, so they must not be chosen when there are none.
  switch (libui::thumbnail_request(r, st, b.workers != nullptr)) {
    case libui::ThumbAsk::Load: libui::ask_load(*b.workers->thumb_load, p, r.thumb_at); break;
    case libui::ThumbAsk::Make: libui::ask_make(*b.workers->thumb_make, p, r.path); break;
    case libui::ThumbAsk::Nothing: break;
  }
}

// The whole cell is one invisible button with everything else painted over it. Left clicks, double
// clicks and menu choices go into report; a right click alone changes the selection directly,
// because the menu opens at once.
void library_cell(const feature::Context& cx, LibraryBrowser& b, int64_t p, const library::PhotoRecord& r, GridReport& report) {
  const float cell = library_service(cx).cell();
  // PushID takes an int, so the upper half of the 64-bit id is folded into the lower. Ids 5 and
  // 4294967301 would both be cut to 5; folded they give 5 and 4.
  ImGui::PushID(static_cast<int>(p ^ (p >> 32)));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 size(cell, cell + libui::CELL_EXTRA_HEIGHT);
  const bool pressed = ImGui::InvisibleButton("##cell", size,
                                              ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                                                  static_cast<ImGuiButtonFlags>(ImGuiButtonFlags_PressedOnClick));
  // Pressed without the pointer: the toolkit's keyboard (navigation) activation of the cell.
  const bool key_activated = pressed && GImGui->NavActivateId == ImGui::GetItemID();
  ++report.cells_drawn;
  report.cells.push_back({p, ImRect(at, ImVec2(at.x + size.x, at.y + size.y))});
  // Asks about the last item submitted, so it is stored now, before the popup further down adds
  // items of its own.
  const bool hovered = ImGui::IsItemHovered();
  thumbnail_bookkeeping(b, p, r);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const bool selected = b.view.selected.count(p) > 0;
  const ImVec2 end(at.x + size.x, at.y + size.y);
  dl->AddRectFilled(at, end, selected ? CELL_SELECTED : hovered ? CELL_HOVER : CELL_FILL, 6.0f);
  if (selected) {
    // Among the selected photos the current one, which the side panel shows, stands out by a
    // stronger colour and a thicker outline.
    const bool current = b.view.current && *b.view.current == p;
    dl->AddRect(at, end, current ? ACCENT : SELECTION_OUTLINE, 6.0f, 0, current ? 2.0f : 1.0f);
  }
  // The picture gets a square with 8 px around it: a cell of 200 leaves 184. The name and the
  // stars follow below in the extra height.
  const float side = cell - 16.0f;
  const ImVec2 sq(at.x + 8, at.y + 8);
  auto tex = b.thumb_textures.find(p);
  if (tex != b.thumb_textures.end() && tex->second.texture) {
    const float s = libui::fit_scale(static_cast<float>(tex->second.width), static_cast<float>(tex->second.height),
                                     side, side);
    const float w = tex->second.width * s, h = tex->second.height * s;
    // One scale for both sides keeps the proportions; what the picture leaves free of the square
    // is split evenly.
    const ImVec2 a(sq.x + (side - w) * 0.5f, sq.y + (side - h) * 0.5f);
    dl->AddImage(tex->second.texture, a, ImVec2(a.x + w, a.y + h), ImVec2(0, 0), ImVec2(1, 1),
                 r.offline ? OFFLINE_TINT : IM_COL32_WHITE);
  } else {
    text_centred_at(dl, body_font(), 28.0f, ImVec2(sq.x + side * 0.5f, sq.y + side * 0.5f), DIM_GREY,
                    ICON_PLACEHOLDER);
  }
  if (r.offline) {
    const ImVec2 c(sq.x + side - 12, sq.y + 12);
    dl->AddCircleFilled(c, 11.0f, IM_COL32(0, 0, 0, 170));
    text_centred_at(dl, body_font(), 13.0f, c, ACCENT, ICON_OFFLINE);
  }
  if (r.has_develop) {
    const ImVec2 c(sq.x + 12, sq.y + 12);
    dl->AddCircleFilled(c, 10.0f, IM_COL32(0, 0, 0, 150));
    text_centred_at(dl, body_font(), 11.0f, c, LIGHT, ICON_DEVELOPED);
  }
  const std::string name = elide_text(libui::file_name_text(r.path), body_font(), 11.5f, side);
  theme::want_glyphs(name);
  const float name_y = sq.y + side + 12.0f;
  const ImVec2 nsz = text_size(body_font(), 11.5f, name);
  dl->AddText(body_font(), 11.5f, ImVec2(sq.x, name_y - nsz.y * 0.5f), selected ? LIGHT : GREY, name.c_str());
  log_text(name);
  const std::string stars = libui::stars_text(r.rating);
  const float stars_y = name_y + 16.0f;
  const ImVec2 ssz = text_size(body_font(), 11.0f, stars);
  dl->AddText(body_font(), 11.0f, ImVec2(sq.x, stars_y - ssz.y * 0.5f), r.rating > 0 ? ACCENT : DIM_GREY,
              stars.c_str());
  log_text(stars);
  if (const libui::LabelInfo* l = libui::find_label(r.label))
    dl->AddCircleFilled(ImVec2(end.x - 14, stars_y), 5.0f, IM_COL32(l->r, l->g, l->b, 255));
  // Interaction: a double click opens; otherwise a click or a keyboard activation selects; a secondary click
  // opens the menu.
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    // The first click of the pair has already selected the photo in an earlier frame, so the
    // opening does not report a click again.
    report.open = p;
  } else if ((hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) || key_activated) {
    const ImGuiIO& io = ImGui::GetIO();
    Modifiers m;
    m.shift = io.KeyShift;
    m.ctrl = io.KeyCtrl;
    // Filled from the same key state as ctrl, since click_mode treats the two alike.
    m.command = io.KeyCtrl;
    m.alt = io.KeyAlt;
    report.click = std::make_pair(p, m);
  }
  // A right click inside the selection leaves it whole, so that with five photos selected the menu
  // can act on all five.
  if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
    // The menu's photo joins the selection rule at once: a photo outside the selection becomes it.
    if (!b.view.selected.count(p)) {
      b.view.selected = {p};
      b.view.anchor = p;
      b.view.current = p;
    }
    ImGui::OpenPopup("##lib-photo-menu");
  }
  // The popup lives under the id pushed for this cell, so every photo has a menu of its own, and
  // the p reported is the photo it was opened on. OpenPopup above has to stay in the same id
  // scope.
  if (ImGui::BeginPopup("##lib-photo-menu")) {
    if (auto action = library_photo_menu(cx)) {
      report.context = std::make_pair(*action, p);
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

}  // namespace

// Draws the rows from first up to but not including last, places every cell by its row and column,
// and gathers what the cells report. The scroll range is not its concern; draw_photo_area sets the
// full height afterwards.
GridReport library_grid_rows(const feature::Context& cx, size_t first, size_t last, size_t columns, const std::vector<int64_t>& visible) {
  LibraryBrowser& b = library_service(cx).browser();
  GridReport report;
  const float cell = library_service(cx).cell();
  const float h = libui::grid_row_height(cell);
  // Rows start 4 px down the content; cells 8 px in, 10 px apart, rows 10 px apart.
  for (size_t row = first; row < last; ++row) {
    for (size_t c = 0; c < columns; ++c) {
      const size_t pos = row * columns + c;
      // The last row may be shorter than the others: 10 photos in 4 columns leave it with two.
      if (pos >= visible.size()) break;
      auto it = b.view.index.find(visible[pos]);
      if (it == b.view.index.end()) break;
      // A copy, so the cell keeps a valid record whatever happens to the view's list while it is
      // drawn.
      const library::PhotoRecord r = b.view.records[it->second];
      // With a cell of 200 and 10 px between cells, column 2 starts at 8 + 2 × 210 = 428. Fixed
      // places let the rows above the view be left out.
      ImGui::SetCursorPos(ImVec2(8.0f + static_cast<float>(c) * (cell + libui::GRID_GAP),
                                 4.0f + static_cast<float>(row) * h));
      library_cell(cx, b, visible[pos], r, report);
    }
  }
  return report;
}

// ---------------------------------------------------------------------------------------------------------------
// Side panel.

std::pair<std::optional<uint8_t>, std::optional<std::string>> library_marks_row(uint8_t rating,
                                                                                 const std::string& label) {
  // Both stay empty unless something was clicked in this frame. The caller passes that difference
  // on, since an empty rating and a rating of 0 mean different things.
  std::optional<uint8_t> star;
  std::optional<std::string> clicked_label;
  ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 2));
  for (uint8_t i = 1; i <= 5; ++i) {
    ImGui::PushID(i);
    const bool lit = i <= rating;
    const std::string t = lit ? STAR : ICON_STAR_EMPTY;
    const ImVec2 sz = text_size(body_font(), 15.0f, t);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The result is a rating worked out from the clicked star and the present rating, not simply
    // the star's number.
    if (ImGui::InvisibleButton("##star", ImVec2(sz.x + 4, sz.y + 4))) star = libui::star_click(i, rating);
    ImGui::GetWindowDrawList()->AddText(body_font(), 15.0f, ImVec2(at.x + 2, at.y + 2), lit ? ACCENT : DIM_GREY,
                                        t.c_str());
    if (ImGui::IsItemHovered()) widgets::set_tooltip("%d", i);
    ImGui::PopID();
    // Also after the fifth star the line stays open, so that the spacer and the label dots follow
    // on the same row.
    ImGui::SameLine(0, 2);
  }
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(10, 0));
  for (const auto& l : libui::LIBRARY_LABELS) {
    ImGui::SameLine(0, 2);
    ImGui::PushID(l.name);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("##label", ImVec2(16, 16))) clicked_label = l.name;
    const bool mine = label == l.name;
    const ImVec2 c(at.x + 8, at.y + 8);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddCircleFilled(c, mine ? 7.0f : 5.0f, IM_COL32(l.r, l.g, l.b, 255));
    if (mine) dl->AddCircle(c, 7.5f, LIGHT, 0, 1.0f);
    ImGui::PopID();
  }
  return {star, clicked_label};
}

// A button over the full width, at least 26 px high. It answers true for a click while enabled, so
// callers can act on the result directly.
bool full_width_button(const char* text, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const float h = std::max(26.0f, ImGui::GetFrameHeight());
  const bool clicked = ImGui::Button(text, ImVec2(ImGui::GetContentRegionAvail().x, h));
  ImGui::EndDisabled();
  return clicked && enabled;
}

// Shows the current photo with its marks and the actions for the selection. The view's current
// photo may be missing, in which case a short note takes the place of the rest.
void draw_library_side_panel(const feature::Context& cx, const ImRect& area) {
  WindowContext& window = cx.window();
  LibraryBrowser& b = library_service(cx).browser();
  default_hooks(window, b.hooks);
  ImGui::SetNextWindowPos(area.Min);
  ImGui::SetNextWindowSize(area.GetSize());
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoMove;
  if (!ImGui::Begin("##library-side", nullptr, flags)) {
    // ImGui wants End after every Begin, whatever it returned; the early returns in this function
    // each call it as well.
    ImGui::End();
    return;
  }
  ImGui::Dummy(ImVec2(0, 8));
  sized_label(with_icon(ICON_LIBRARY, tr(cx, "lib.title")), 13.5f, LIGHT, theme::semibold(13.5f));
  const library::PhotoRecord* cur = b.view.current_record();
  if (!cur) {
    sized_label(tr(cx, "lib.side.none"), 11.5f, GREY);
    ImGui::End();
    return;
  }
  // A copy, because the marks and buttons below can change the view's records and leave cur
  // pointing at something gone.
  const library::PhotoRecord r = *cur;
  ImGui::Dummy(ImVec2(0, 6));
  auto tex = b.thumb_textures.find(r.id);
  // Borrows the texture the grid has loaded. The panel neither asks for one nor renews its last
  // use, so a photo without a loaded thumbnail shows just its texts.
  if (tex != b.thumb_textures.end() && tex->second.texture) {
    const float s = libui::fit_scale(static_cast<float>(tex->second.width), static_cast<float>(tex->second.height),
                                     ImGui::GetContentRegionAvail().x, 260.0f);
    ImGui::Image(tex->second.texture, ImVec2(tex->second.width * s, tex->second.height * s));
  }
  ImGui::Dummy(ImVec2(0, 6));
  sized_label(libui::file_name_text(r.path), 13.5f, LIGHT, theme::semibold(13.5f));
  const std::string folder = libui::folder_text(r.path);
  if (!folder.empty() && clickable_label("##lib-folder", folder, 11.0f, GREY, tr(cx, "lib.reveal.other")))
    b.hooks.reveal(r.path);
  if (r.offline) sized_label(with_icon(ICON_OFFLINE, tr(cx, "lib.offline")), 11.5f, ACCENT);
  ImGui::Dummy(ImVec2(0, 6));
  const auto [star, label] = library_marks_row(r.rating, r.label);
  if (star || label) library_service(cx).set_marks(star.has_value(), star.value_or(0), label);
  ImGui::Dummy(ImVec2(0, 6));
  sized_label(i18n::tr_args(cx.lang(), "lib.added", {libui::library_date_text(cx.lang(), r.added)}), 11.0f,
              DIM_GREY);
  sized_label(i18n::tr_args(cx.lang(), "lib.opened", {libui::library_date_text(cx.lang(), r.opened)}), 11.0f,
              DIM_GREY);
  ImGui::Dummy(ImVec2(0, 14));
  const size_t n = b.view.selection_count();
  if (full_width_button(with_icon(ICON_OPEN, tr(cx, "lib.open")).c_str(), !r.offline)) {
    library_service(cx).open_photo(cx, r.id);
    // After a photo was opened the rest of the panel is left out for this frame.
    ImGui::End();
    return;
  }
  if (full_width_button(with_icon(ICON_COPY, tr(cx, "cmd.develop.copy")).c_str(), true))
    library_service(cx).copy_develop(cx);
  // Pasting and exporting wait for a running batch export; copying and forgetting do not.
  const bool free = !job_running(cx);
  if (full_width_button(with_icon(ICON_PASTE, i18n::tr_args(cx.lang(), "lib.paste.n", {n})).c_str(),
                        free && cx.state<feature::DevelopCopies>().develop_clipboard.has_value()))
    library_service(cx).paste_develop(cx);
  if (full_width_button(with_icon(ICON_EXPORT, i18n::tr_args(cx.lang(), "lib.export.n", {n})).c_str(), free))
    open_library_export_dialog(cx);
  ImGui::Dummy(ImVec2(0, 8));
  if (clickable_label("##lib-forget", i18n::tr_args(cx.lang(), "lib.forget.n", {n}), 12.0f, GREY,
                      tr(cx, "lib.forget.tip")))
    library_service(cx).forget_selected_photos();
  ImGui::End();
}

// ---------------------------------------------------------------------------------------------------------------
// Batch export dialog.

void open_library_export_dialog(const feature::Context& cx) {
  if (job_running(cx) || cx.state<std::shared_ptr<LibraryExportDialog>>()) return;
  // Filling this slot is what opens the dialog: library_frame shows it for as long as the slot is
  // set. An open dialog is left alone above, so its choices are not reset.
  cx.state<std::shared_ptr<LibraryExportDialog>>() = std::make_shared<LibraryExportDialog>();
}

// Draws the dialog's contents. Choices go straight into d, while button presses come back as
// flags, so that closing, picking and exporting are left to finish_library_export_dialog after the
// popup has ended.
ExportDialogFlags library_export_dialog_body(const feature::Context& cx, LibraryExportDialog& d, size_t count) {
  ExportDialogFlags flags;
  const std::string title =
      i18n::tr_args(cx.lang(), count == 1 ? "lib.export.title.one" : "lib.export.title", {count});
  sized_label(title, 16.0f, LIGHT, theme::semibold(16.0f));
  ImGui::Dummy(ImVec2(0, 12));
  const std::string formats[3] = {tr(cx, "lib.export.jpeg"), tr(cx, "lib.export.tiff"), tr(cx, "lib.export.png")};
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6, 5));
  if (ImGui::BeginTable("##lib-export-grid", 2, ImGuiTableFlags_SizingFixedFit)) {
    // Starts a row, writes its label on the left and leaves the cursor in the right column, where
    // the control that follows lands.
    auto row = [&](const char* key) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(tr(cx, key).c_str());
      ImGui::TableSetColumnIndex(1);
    };
    row("lib.export.format");
    const size_t fi = static_cast<size_t>(d.format);
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##format", formats[fi].c_str())) {
      for (size_t i = 0; i < 3; ++i)
        if (ImGui::Selectable(formats[i].c_str(), i == fi)) d.format = static_cast<libui::LibraryExportFormat>(i);
      ImGui::EndCombo();
    }
    if (d.format == libui::LibraryExportFormat::Jpeg) {
      row("lib.export.quality");
      // ImGui's slider needs an int, and a value typed in by hand can lie outside 50 to 100, so it
      // is clamped before it goes into the byte.
      int q = d.quality;
      ImGui::SetNextItemWidth(200);
      if (ImGui::SliderInt("##quality", &q, 50, 100)) d.quality = static_cast<uint8_t>(std::clamp(q, 50, 100));
    }
    row("lib.export.size");
    ImGui::Checkbox(tr(cx, "lib.export.long").c_str(), &d.limit_long_side);
    ImGui::SameLine();
    ImGui::BeginDisabled(!d.limit_long_side);
    // While the limit is off the field is greyed out but keeps its number, which is back in use as
    // soon as the box is ticked.
    int side = static_cast<int>(d.long_side);
    ImGui::SetNextItemWidth(100);
    if (ImGui::DragInt("##long", &side, 4.0f, 256, 20000, "%d px", ImGuiSliderFlags_AlwaysClamp))
      d.long_side = static_cast<uint32_t>(std::clamp(side, 256, 20000));
    ImGui::EndDisabled();
    row("lib.export.dir");
    if (ImGui::Button(tr(cx, "lib.export.pick").c_str())) flags.pick = true;
    if (d.folder) {
      ImGui::SameLine();
      sized_label(catalog::path_text_lossy(*d.folder), 11.0f, GREY);
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 400);
  ImGui::PushStyleColor(ImGuiCol_Text, GREY);
  ImGui::TextWrapped("%s", tr(cx, "lib.export.note").c_str());
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 14));
  // Right to left: Export at the right edge, Cancel to its left.
  const std::string ok = tr(cx, "lib.export.button"), cancel = tr(cx, "cancel");
  const ImGuiStyle& st = ImGui::GetStyle();
  const float ok_w = ImGui::CalcTextSize(ok.c_str()).x + 2 * st.FramePadding.x;
  const float cancel_w = ImGui::CalcTextSize(cancel.c_str()).x + 2 * st.FramePadding.x;
  // The 400 is the content width library_frame gives the dialog. With 70 px for Export, 80 for
  // Cancel and 8 between them, Cancel starts at 242 and Export ends at 330 + 70 = 400.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, 400.0f - ok_w - cancel_w - st.ItemSpacing.x));
  if (ImGui::Button(cancel.c_str())) flags.cancel = true;
  ImGui::SameLine();
  // Export needs a folder, which start_library_export reads without a check, and at least one
  // photo.
  ImGui::BeginDisabled(!d.folder || count == 0);
  if (ImGui::Button(ok.c_str()) && d.folder && count > 0) flags.export_now = true;
  ImGui::EndDisabled();
  return flags;
}

namespace {

// Gathers everything the export needs into one request and hands it to a background job. Requires
// that d.folder is set and that no job runs; finish_library_export_dialog checks both.
void start_library_export(const feature::Context& cx, const LibraryExportDialog& d) {
  LibraryBrowser& b = library_service(cx).browser();
  library::ExportRequest request;
  request.folder = *d.folder;
  const libui::ExportChoice c = libui::export_choice(d.format, d.quality, d.limit_long_side, d.long_side);
  request.format_kind = c.format_kind;
  request.format_value = c.format_value;
  request.long_side = c.long_side;
  for (library::PhotoTarget& t : b.view.selected_targets()) {
    library::ExportItem item;
    // The path is needed for this lookup, so the target is moved into the item one line later. A
    // photo that is not open goes without a document.
    if (const OpenDocument* doc = library_service(cx).open_document_of_path(cx, t.path)) item.open_copy = doc->session.document;
    item.target = std::move(t);
    request.items.push_back(std::move(item));
  }
  // Counted here because the request, with its items, is moved into the job below.
  const std::string status = i18n::tr_args(cx.lang(), "lib.exporting", {request.items.size()});
  if (!library_service(cx).export_job()) library_service(cx).export_job() = std::make_shared<LibraryExportJob>();
  // An open photo is exported with its raw layers' current development, made from the decodes the program holds;
  // one that cannot be made fails that photo rather than exporting an older development.
  library::FullDevelop develop = raw_output_step(cx.develop().held_decodes());
  // The job takes the request and the development step with it, so nothing it reads belongs to the
  // dialog, which is gone by now. The last function asks for a repaint, which brings the interface
  // round to polling.
  library::spawn_library_job(
      library_service(cx).export_job()->job, status,
      [request = std::move(request), develop = std::move(develop)](library::JobProgress& progress) {
        return library::export_job(request, progress, develop);
      },
      [] { post_repaint(); });
  library_service(cx).list_job(cx.tasks());
}

}  // namespace

// Does the library's work outside the two panels: finishing the export job, the folder pickers and
// the batch export dialog. The job comes first, so that the dialog already sees whether another
// export may start.
void library_frame(const feature::Context& cx) {
  WindowContext& window = cx.window();
  LibraryBrowser& b = library_service(cx).browser();
  default_hooks(window, b.hooks);
  refresh_open_thumbnails_when_idle(cx);
  // The running job: a repaint within 200 ms keeps the progress moving; its result becomes a toast.
  if (job_running(cx)) {
    window.request_repaint_after(0.2);
    if (auto result = library::poll_library_job(library_service(cx).export_job()->job)) {
      library_service(cx).export_job().reset();
      // Asks for a fresh listing after the job, besides the ones the catalog's revision leads to.
      b.listing.list_now = true;
      cx.main_window().toast(libui::job_result_text(cx.lang(), result->key, result->values), result->is_error);
    }
  } else if (library_service(cx).export_job()) {
    // A slot left without a job is emptied, so that it does not linger after the work is over.
    library_service(cx).export_job().reset();
  }
  // The folder picker: at the top for a folder to add, inside the batch export dialog for its folder (a modal
  // opened beside another would close it). One whose dialog went away is dropped.
  if (b.picker && b.picker->purpose == LibraryPicker::Purpose::ExportFolder && !cx.state<std::shared_ptr<LibraryExportDialog>>())
    b.picker.reset();
  if (b.picker && b.picker->purpose == LibraryPicker::Purpose::AddFolder) {
    file_browser_ui(b.picker->browser, cx.lang());
    library_service(cx).settle_picker(cx);
  }
  // The batch export dialog.
  if (!cx.state<std::shared_ptr<LibraryExportDialog>>()) return;
  // Points into the state slot. finish_library_export_dialog can empty that slot, so it is called
  // last and d is not used after it.
  LibraryExportDialog& d = *cx.state<std::shared_ptr<LibraryExportDialog>>();
  const size_t count = b.view.selection_count();
  const char* popup = "##lib-export-dialog";
  // The state slot, not ImGui, decides whether the dialog is open; a popup that got closed on its
  // own is opened again here.
  if (!ImGui::IsPopupOpen(popup)) ImGui::OpenPopup(popup);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(22, 22));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12.0f);
  const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
  ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ExportDialogFlags flags;
  bool should_close = false;
  // While its folder picker is open, Escape and clicks belong to the picker.
  const bool picking = b.picker != nullptr;
  if (ImGui::BeginPopupModal(popup, nullptr,
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove)) {
    ImGui::BeginGroup();
    // Gives the contents their fixed width of 400, which the placing of the buttons in
    // library_export_dialog_body counts on.
    ImGui::Dummy(ImVec2(400, 0));
    flags = library_export_dialog_body(cx, d, count);
    ImGui::EndGroup();
    const ImGuiIO& io = ImGui::GetIO();
    // A click beside the dialog closes it, provided the dialog is the topmost modal; a click in
    // another one above it does not count.
    const bool outside = ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
                         !ImGui::GetCurrentWindow()->Rect().Contains(io.MousePos) &&
                         ImGui::GetTopMostPopupModal() == ImGui::GetCurrentWindow();
    should_close = !picking && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) || outside);
    if (picking) {
      // The dialog's own buttons are drawn under the picker; whatever they reported in this frame
      // is thrown away.
      flags = {};
      file_browser_ui(b.picker->browser, cx.lang());
      library_service(cx).settle_picker(cx);
    }
    // Closes the popup, while finish_library_export_dialog clears the state in the same frame.
    // With the state still set, the next frame would open the popup again.
    if (should_close || flags.cancel || flags.export_now) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::PopStyleVar(2);
  finish_library_export_dialog(cx, flags, should_close);
}

// Acts on the dialog's flags after its popup has ended: first a request for the folder picker,
// then cancelling, then the export. Cancelling returns early and so wins over an export flagged in
// the same frame.
void finish_library_export_dialog(const feature::Context& cx, const ExportDialogFlags& flags, bool should_close) {
  LibraryBrowser& b = library_service(cx).browser();
  // The folder picker opens at once in the folder chosen before, else where the last picker ended; its answer
  // comes in a later frame.
  if (flags.pick && !b.picker && cx.state<std::shared_ptr<LibraryExportDialog>>())
    b.picker = std::make_shared<LibraryPicker>(
        LibraryPicker::Purpose::ExportFolder,
        folder_picker_options(tr(cx, "lib.export.pick"),
                              existing_folder({cx.state<std::shared_ptr<LibraryExportDialog>>()->folder,
                                               cx.state<PickerFolders>().last})));
  // Close without exporting.
  if (flags.cancel || should_close) {
    cx.state<std::shared_ptr<LibraryExportDialog>>().reset();
    return;
  }
  // Export, unless no folder was chosen or a batch export already runs.
  if (flags.export_now) {
    // The choices are copied out before the slot is emptied, which can destroy the dialog they are
    // in.
    const LibraryExportDialog taken = *cx.state<std::shared_ptr<LibraryExportDialog>>();
    cx.state<std::shared_ptr<LibraryExportDialog>>().reset();
    // The dialog is closed by now in either case; without a folder, or with a job running, it ends
    // there and nothing is exported.
    if (!taken.folder || job_running(cx)) return;
    start_library_export(cx, taken);
  }
}

// Called on every frame of the main panel. The thumbnail hook is filled first because
// start_workers is given it; a hook set earlier is kept.
library::LibraryWorkers& library_workers(LibraryBrowser& b) {
  if (!b.hooks.make_thumbnail)
    b.hooks.make_thumbnail = [](const fs::path& p) { return library::make_thumbnail(catalog::global_catalog(), p); };
  return library::start_workers(b.workers, catalog::global_catalog(), b.hooks.make_thumbnail, [] { post_repaint(); });
}

// Counts the rows the upper section has to hold. In the layers view that is one per layer; in the
// channels view four fixed rows, one more for the active layer's mask, and the document's own
// channels: with a mask and two channels, 4 + 1 + 2 = 7.
size_t document_panel_rows(const Document& document, bool shows_channels) {
  if (!shows_channels) return document.layers.size();
  const Layer* active = document.active_layer();
  return 4 + (active && active->mask ? 1 : 0) + document.channels.size();
}

// Fills the side with the library's panel when shown is set, else with the document's. The
// document's contents come as functions in parts; this one supplies the window, the split in
// height and the disabled state around them.
void side_panel_ui(bool shown, const feature::Context& cx, const ImRect& area, const DocumentPanelParts& parts) {
  if (shown) {
    draw_library_side_panel(cx, area);
    return;
  }
  ImGui::SetNextWindowPos(area.Min);
  ImGui::SetNextWindowSize(area.GetSize());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoMove;
  const bool open = ImGui::Begin("##document-side", nullptr, flags);
  ImGui::PopStyleVar();
  if (open) {
    // A padded child window around one of the parts. A height of 0 takes all the space left, and
    // an unset function is skipped, since calling an empty std::function throws.
    auto framed = [](const char* id, const std::function<void()>& body, float height) {
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 10));
      if (ImGui::BeginChild(id, ImVec2(0, height), false, ImGuiWindowFlags_AlwaysUseWindowPadding) && body) body();
      ImGui::EndChild();
      ImGui::PopStyleVar();
    };
    if (!cx.ops().active_document()) {
      framed("##no-document", parts.no_document, 0.0f);
    } else {
      // While an edit is in progress the whole panel is drawn but takes no input. The value is
      // stored, as BeginDisabled and EndDisabled frame both sections.
      const bool pending = cx.ops().active_document()->edit_in_progress();
      ImGui::BeginDisabled(pending);
      const bool channels = parts.shows_channels && parts.shows_channels();
      const size_t rows = document_panel_rows(cx.ops().active_document()->session.document, channels);
      const float avail = ImGui::GetContentRegionAvail().y;
      // Keeps 220 px for the lower panels but never falls below the smallest height, 246: with 900
      // px available the limit is 680, with 400 it is 246 and not 180.
      const float max_h = std::max(avail - 220.0f, 246.0f);
      const float h = layers::layers_section_height(avail, cx.settings().layers_folded, cx.settings().layers_h, rows);
      ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(38, 38, 38, 255));
      if (ImGui::BeginChild("##upper-section", ImVec2(0, h)) && parts.upper) parts.upper(h, 246.0f, max_h);
      ImGui::EndChild();
      ImGui::PopStyleColor();
      framed("##lower-panels", parts.lower, 0.0f);
      ImGui::EndDisabled();
    }
  }
  ImGui::End();
}

// Hooks the library into the program's panel places. The names given to keep_over_panel must be
// those the panels pass to ImGui::Begin, or it would refer to no window drawn here.
void install_library(feature::Registry& registry) {
  registry.add_panel({feature::PanelPlace::LibraryMain, [](feature::Context& cx) {
                        draw_library_panel(cx, panel_area());
                        keep_over_panel("##library");
                      }});
  registry.add_panel({feature::PanelPlace::LibrarySide, [](feature::Context& cx) {
                        draw_library_side_panel(cx, panel_area());
                        keep_over_panel("##library-side");
                      }});
  registry.add_panel({feature::PanelPlace::BeforeDialogs, [](feature::Context& cx) { library_frame(cx); }});
}

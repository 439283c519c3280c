/*
 * Runs the application object through its life: it loads the settings, draws the two bars and the
 * toasts each frame, and writes the settings back on request. In a frame logic comes before ui,
 * because logic opens the profiler's frame and ui closes it. Messages from anywhere go through
 * push_toast into one list, which draw_toasts expires and shows at the end of ui. The language
 * number is copied out of the settings at the start and put back only in save.
 */
#include "app.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>

#include "gpu_share.h"
#include "i18n.h"
#include "lazy.h"
#include "logfile.h"
#include "platform/repaint_hook.h"
#include "prof.h"
#include "settings_store.h"
#include "storage.h"
#include "theme.h"

namespace {
constexpr float TOP_BAR_HEIGHT = 36.0f;
constexpr float BOTTOM_BAR_HEIGHT = 28.0f;
constexpr ImGuiWindowFlags BAR_FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                       ImGuiWindowFlags_NoScrollWithMouse;
// Phosphor icon glyphs of the window buttons.
constexpr const char* ICON_MINUS = "\xee\x8c\xaa";   // U+E32A
constexpr const char* ICON_SQUARE = "\xee\x91\x9e";  // U+E45E
constexpr const char* ICON_X = "\xee\x93\xb6";       // U+E4F6

// Any mouse button counts, not just the left one.
bool pointer_down() {
  for (bool b : ImGui::GetIO().MouseDown)
    if (b) return true;
  return false;
}
}  // namespace

// The settings must be loaded before the language is taken from them. The repaint hook captures
// nothing, so it holds no pointer to this object.
App::App(CreationContext& cc) {
  theme::install();
  settings = settings_store::load(cc.storage);
  lang = static_cast<uint8_t>(settings.lang);
  if (cc.gpu) gpu_shared = share_interface_device(cc.gpu);
  if (auto folder = app_folder()) running_marker(*folder / "Recovery");
  platform::set_repaint_hook([] { post_repaint(); });
}

std::unique_ptr<App> create_app(CreationContext& cc) { return std::make_unique<App>(cc); }

void App::logic(WindowContext& window) {
  prof::frame_start(pointer_down());
  if (window.take_close_request()) request_quit(window);
  prof::mark("start");
}

// Both the window's own close request and the X button end here. The flag is set before close, so
// whatever close sets off already finds it true.
void App::request_quit(WindowContext& window) {
  quit_confirmed = true;
  window.close();
}

void App::ui(WindowContext& window) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Top bar: the name and the window buttons.
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(ImVec2(vp->Size.x, TOP_BAR_HEIGHT));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  if (ImGui::Begin("##top-bar", nullptr, BAR_FLAGS)) {
    ImGui::PushFont(theme::font(theme::TextStyle::Heading));
    // The line height is that of the current font, so this must follow PushFont. A 20 px line
    // starts at (36 - 20) / 2 = 8.
    ImGui::SetCursorPosY((TOP_BAR_HEIGHT - ImGui::GetTextLineHeight()) * 0.5f);
    ImGui::TextUnformatted(i18n::tr(lang, "app.name").data());
    ImGui::PopFont();
    const float button = TOP_BAR_HEIGHT - 8.0f;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Places the three buttons so that the last ends 8 px from the right edge. With a width of
    // 1000 and a spacing of 8, they start at 1000 - 84 - 16 - 8 = 892 and end at 992.
    ImGui::SameLine(vp->Size.x - 3 * button - 2 * spacing - 8.0f);
    // SameLine went back to the title's height; 4 px centres the 28 px buttons in the 36 px bar.
    ImGui::SetCursorPosY(4.0f);
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    if (ImGui::Button(ICON_MINUS, ImVec2(button, button))) window.minimize();
    ImGui::SameLine();
    if (ImGui::Button(ICON_SQUARE, ImVec2(button, button))) window.toggle_maximize();
    ImGui::SameLine();
    if (ImGui::Button(ICON_X, ImVec2(button, button))) request_quit(window);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
  }
  // Dear ImGui needs End even when Begin returned false, so it stands outside the if.
  ImGui::End();
  // Bottom bar.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x, vp->Pos.y + vp->Size.y - BOTTOM_BAR_HEIGHT));
  ImGui::SetNextWindowSize(ImVec2(vp->Size.x, BOTTOM_BAR_HEIGHT));
  if (ImGui::Begin("##bottom-bar", nullptr, BAR_FLAGS)) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(theme::TEXT_HINT));
    ImGui::TextUnformatted(i18n::tr(lang, "app.untitled").data());
    ImGui::PopStyleColor();
  }
  ImGui::End();
  // Takes off the rounding and border pushed before the top bar, which served both bars.
  ImGui::PopStyleVar(2);

  draw_toasts(window);
  prof::frame_end(pointer_down());
}

void App::save(Storage& storage) {
  // Number 0 is stored as Es and any other as En, so a further language needs a change here too.
  settings.lang = lang == 0 ? Lang::Es : Lang::En;
  settings_store::store(storage, settings, logged_skipped_paths_);
}

void App::save_failed(WindowContext& window, const std::string& path, const FileError& error) {
  // Reports the first failure only, so repeated failing saves don't fill the log and the screen.
  // The log gets the raw message, the toast a translated text for the kind of error.
  if (save_failure_reported_) return;
  save_failure_reported_ = true;
  logfile::log("settings not saved: " + path + ": " + error.message);
  push_toast(window, i18n::tr_args(lang, "err.file", {path, std::string(i18n::tr(lang, file_error_key(error.kind)))}),
             true);
}

void App::on_exit() {
  if (const RunningMarker* m = running_marker_if_made()) {
    // With an error code, a marker file that is already gone doesn't throw during exit.
    std::error_code ec;
    std::filesystem::remove(m->path, ec);
  }
  logfile::log("quit");
}

void App::push_toast(WindowContext& window, std::string text, bool error) {
  // Stamped with window.time(), the same clock that draw_toasts expires by.
  toast::push(toasts, window.time(), std::move(text), error);
}

void App::draw_toasts(WindowContext& window) {
  toast::expire(toasts, window.time());
  if (toasts.empty()) return;
  // Asks for another frame while toasts remain, so they can expire without any user input.
  window.request_repaint_after(toast::REPAINT_SECONDS);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The pivot fixes the bottom centre, 44 px above the window's lower edge and so 16 px above the
  // bottom bar; more toasts grow the stack upwards.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y - 44.0f), ImGuiCond_Always,
                          ImVec2(0.5f, 1.0f));
  ImGui::SetNextWindowBgAlpha(0.0f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 6));
  if (ImGui::Begin("##toasts", nullptr, flags)) {
    // The window doesn't take focus when it appears, so it is raised each frame to stay above the
    // others.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 fill = ImGui::GetColorU32(ImGuiCol_PopupBg);
    for (const Toast& t : toasts) {
      const ImVec2 text = ImGui::CalcTextSize(t.text.c_str());
      // Leaves 14 px at each side and 8 px above and below, matching the text offset used below.
      const ImVec2 size(text.x + 28.0f, text.y + 16.0f);
      const ImVec2 p = ImGui::GetCursorScreenPos();
      const ImVec2 q(p.x + size.x, p.y + size.y);
      dl->AddRectFilled(p, q, fill, 8.0f);
      dl->AddRect(p, q, t.error ? theme::ERROR_COLOUR : theme::grey(66), 8.0f, 0, 1.0f);
      dl->AddText(ImVec2(p.x + 14.0f, p.y + 8.0f), theme::TEXT_LIGHT, t.text.c_str());
      // Draw list shapes take no room in the layout; this item moves the cursor to the next toast
      // and gives the auto-sized window its size.
      ImGui::Dummy(size);
    }
  }
  ImGui::End();
  ImGui::PopStyleVar(3);
}

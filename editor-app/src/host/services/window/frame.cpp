// The main window's frame: panels, the open dialogs in their blocks' order, the messages, the resize handles and
// the window's own moves.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "host/app.h"
#include "host/app_store.h"
#include "host/services/window/main_window.h"
#include "host/library_seam.h"
#include "shell/window.h"
#include "host/app_internal.h"
#include "host/services/files/file_tasks.h"
#include "host/background_op.h"
#include "canvas/view_switches.h"
#include "commands/command_label.h"
#include "kit/frame_helpers.h"
#include "kit/i18n.h"
#include "panels/main_window.h"
#include "panels/menu_bar.h"
#include "kit/modal_host.h"
#include "platform/memory.h"
#include "shell/prof.h"
#include "panels/status_line.h"
#include "panels/tab_bar.h"
#include "host/window_services.h"
#include "kit/widgets.h"

namespace {

constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav;
constexpr ImU32 SEPARATOR = IM_COL32(30, 30, 30, 255);

enum class Edge { None, Top, Bottom, Left, Right };

// One fixed panel: an undecorated area at the rectangle, opaque fill, symmetric inner margins, a separator line
// along the edge that faces the centre.
template <class F>
void panel(const char* id, const Rect& r, ImU32 fill, float margin_x, float margin_y, Edge separator, F content) {
  ImGui::SetNextWindowPos(ImVec2(r.x0, r.y0));
  ImGui::SetNextWindowSize(ImVec2(r.width(), r.height()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin_x, margin_y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(fill));
  if (ImGui::Begin(id, nullptr, PANEL_FLAGS)) {
    // The separator is a one-pixel line on the panel's own edge row or column (the toolkit centres lines on
    // the pixel), outside the inner margin's clipping.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), false);
    switch (separator) {
      case Edge::Top: dl->AddLine(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y0), SEPARATOR); break;
      case Edge::Bottom: dl->AddLine(ImVec2(r.x0, r.y1 - 1), ImVec2(r.x1, r.y1 - 1), SEPARATOR); break;
      case Edge::Left: dl->AddLine(ImVec2(r.x0, r.y0), ImVec2(r.x0, r.y1), SEPARATOR); break;
      case Edge::Right: dl->AddLine(ImVec2(r.x1 - 1, r.y0), ImVec2(r.x1 - 1, r.y1), SEPARATOR); break;
      case Edge::None: break;
    }
    dl->PopClipRect();
    content();
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(4);
}

// The document of tab i (the active one at its own index).
const OpenDocument* tab_document(const App& app, size_t i) {
  if (i == app.documents.active_tab_index && app.documents.active_tab) return &*app.documents.active_tab;
  return i < app.documents.tabs.size() && app.documents.tabs[i] ? &*app.documents.tabs[i] : nullptr;
}

// The id of the modal that is drawn last this frame: the operation's window above every dialog.
std::string topmost_modal(const App& app) {
  if (app.background.operation && app.background.operation->filled()) return "##operation";
  return std::string(app.dialogs.topmost_id());
}

bool menu_checked(const App& app, Command c) {
  if (!app.documents.active_tab) return false;
  const Session& s = app.documents.active_tab->session;
  switch (c) {
    case Command::ModeRgb: return s.document.mode == Mode::Rgb;
    case Command::ModeGray: return s.document.mode == Mode::Gray;
    case Command::ModeLab: return s.document.mode == Mode::Lab;
    case Command::ModeCmyk: return s.document.mode == Mode::Cmyk;
    case Command::Mode8: return !s.psd_16bit.value_or(app.settings.psd_16bit);
    case Command::Mode16: return s.psd_16bit.value_or(app.settings.psd_16bit);
    case Command::Rulers: return app.settings.rulers;
    case Command::Guides: return !app.settings.guides_hidden;
    case Command::RulerPx: return app.settings.ruler_unit == RulerUnit::Px;
    case Command::RulerCm: return app.settings.ruler_unit == RulerUnit::Cm;
    case Command::RulerIn: return app.settings.ruler_unit == RulerUnit::In;
    default: return view_command_checked(*app.documents.active_tab, c);
  }
}

void resize_handles(App& app, WindowContext& window, WindowShell& shell) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const Rect inner{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
  const auto handles = main_window::resize_handles(inner);
  static constexpr ImGuiMouseCursor CURSORS[8] = {
      ImGuiMouseCursor_ResizeNWSE, ImGuiMouseCursor_ResizeNESW, ImGuiMouseCursor_ResizeNESW,
      ImGuiMouseCursor_ResizeNWSE, ImGuiMouseCursor_ResizeNS,   ImGuiMouseCursor_ResizeNS,
      ImGuiMouseCursor_ResizeEW,   ImGuiMouseCursor_ResizeEW};
  const ImGuiIO& io = ImGui::GetIO();
  for (int i = 0; i < 8; ++i) {
    const Rect& h = handles[static_cast<size_t>(i)];
    const std::string id = "##window-edge" + std::to_string(i);
    ImGui::SetNextWindowPos(ImVec2(h.x0, h.y0));
    ImGui::SetNextWindowSize(ImVec2(h.width(), h.height()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    // A rounded window would keep a minimum height of its rounding: the strips are 5 points thin.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::SetNextWindowBgAlpha(0.0f);
    if (ImGui::Begin(id.c_str(), nullptr, PANEL_FLAGS & ~ImGuiWindowFlags_NoBringToFrontOnFocus)) {
      ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
      ImGui::InvisibleButton("handle", ImVec2(h.width(), h.height()));
      if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(CURSORS[i]);
      // GLFW cannot hand a resize to the window system, so the window follows the drag's deltas on the screen.
      if (ImGui::IsItemActivated()) {
        shell.resizing = i;
        shell.drag_start_rect = window.window_rect();
        shell.drag_start_mouse[0] = static_cast<float>(shell.drag_start_rect[0]) + io.MousePos.x;
        shell.drag_start_mouse[1] = static_cast<float>(shell.drag_start_rect[1]) + io.MousePos.y;
      }
      // The frame in which the button is let go still applies the pointer's last position: a release that comes
      // with the last motion in one frame must not lose that motion.
      if ((ImGui::IsItemActive() || ImGui::IsItemDeactivated()) && shell.resizing == i) {
        const auto now = window.window_rect();
        const float dx = static_cast<float>(now[0]) + io.MousePos.x - shell.drag_start_mouse[0];
        const float dy = static_cast<float>(now[1]) + io.MousePos.y - shell.drag_start_mouse[1];
        const auto wanted = main_window::resized(shell.drag_start_rect, i, dx, dy);
        if (wanted != now) window.set_window_rect(wanted);
      }
      if (ImGui::IsItemDeactivated()) shell.resizing.reset();
    }
    ImGui::End();
    ImGui::PopStyleVar(4);
  }
  (void)app;
}

void follow_window_move(WindowContext& window, WindowShell& shell) {
  if (!shell.moving) return;
  const ImGuiIO& io = ImGui::GetIO();
  // The frame of the release still follows the pointer's last position, then the move ends.
  if (!io.MouseDown[0]) shell.moving = false;
  auto now = window.window_rect();
  const float dx = static_cast<float>(now[0]) + io.MousePos.x - shell.drag_start_mouse[0];
  const float dy = static_cast<float>(now[1]) + io.MousePos.y - shell.drag_start_mouse[1];
  std::array<int, 4> wanted = shell.drag_start_rect;
  wanted[0] += static_cast<int>(std::lround(dx));
  wanted[1] += static_cast<int>(std::lround(dy));
  wanted[2] = now[2];
  wanted[3] = now[3];
  if (wanted != now) window.set_window_rect(wanted);
}

}  // namespace

WindowShell& MainWindow::shell() {
  if (!shell_) shell_ = std::make_shared<WindowShell>();
  return *shell_;
}

ModalFrame& MainWindow::modal_frame() { return shell().modal; }

void MainWindow::draw(WindowContext& window) {
  WindowShell& shell = this->shell();
  ++shell.frames;
  prof::mark("logic end");
  app_.tools.remember_tool_brush();
  app_.view.set_pixels_per_point(window.pixels_per_point());
  feature::Context cx(app_, window);
  auto draw_panels = [&](feature::PanelAt at) { cx.draw_panels(at); };
  draw_panels(feature::PanelPlace::BeforeLayout);
  prof::mark("view");
  follow_window_move(window, shell);

  const ImGuiViewport* vp = ImGui::GetMainViewport();
  main_window::LayoutInput in;
  in.window = {vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
  in.full_screen = full_screen_saved.has_value();
  in.active_document = app_.documents.active_tab.has_value();
  if (app_.documents.tabs.empty()) feature::Context(app_).library().show(true);
  in.library_shown = feature::Context(app_).library().shown();
  in.tab_count = app_.documents.tabs.size();
  in.side_hidden = app_.settings.side_hidden;
  // The panel under the main area (the grading panel) has room while a feature asks for it.
  {
    const feature::Context cx(app_);
    const auto& rooms = app_.registry.rooms();
    in.grade_shown = std::any_of(rooms.begin(), rooms.end(), [&](const feature::RoomRow& r) {
      return r.place == feature::PanelPlace::LowerPanel && r.wanted(cx);
    });
  }
  in.grade_height = shell.grade_height;
  const main_window::Layout layout = main_window::plan(in);

  if (layout.full_screen) {
    panel("##full-screen", layout.central, IM_COL32(0, 0, 0, 255), 0, 0, Edge::None, [&] {
      draw_panels(feature::PanelPlace::FullScreen);
    });
    draw_toasts(window);
    prof::frame_end(window.input().pointer_held);
    return;
  }

  const uint8_t language = app_.lang();
  widgets::set_options_bar_language(language);
  panel("##menu-bar", layout.menu_bar, IM_COL32(47, 47, 47, 255), 10, 0, Edge::Bottom, [&] {
    MenuBarHost host;
    host.rows.language = language;
    const CommandLabelState ls = app_.commands.label_state();
    host.rows.label = [ls](Command c) { return ::command_label(ls, c); };
    host.rows.available = [this](Command c) { return app_.commands.available(c); };
    host.rows.checked = [this](Command c) { return menu_checked(app_, c); };
    host.rows.run = [this, &window](Command c) { app_.commands.execute(window, c); };
    host.rows.recent_files = [this] { recent_files_menu_body(app_); };
    host.rows.unavailable_why = [this, language](Command c) {
      if (feature::Context(app_).library().shown() || !app_.documents.active_tab) return std::string();
      const std::optional<TabMode> mode = app_.documents.active_tab->deciding_mode();
      const feature::TabSession* session = mode ? app_.documents.active_tab->session_of(*mode) : nullptr;
      if (!session || session->allows(c)) return std::string();
      return i18n::tr_args(language, "mode.blocked", {std::string(i18n::tr(language, mode_name_key(*mode)))});
    };
    host.library_shown = layout.library;
    host.maximized = window.maximized();
    host.file_write_running = app_.tasks.running(file_tasks::FILE_WRITE);
    host.document_open = app_.documents.active_tab.has_value();
    const History* h = app_.documents.active_tab ? &app_.documents.active_tab->session.history : nullptr;
    host.undo_tip = h && !h->undo.empty()
                        ? i18n::tr_args(language, "undo.named", {h->undo.back().label}) + "  (" +
                              widgets::command_shortcut_text(Command::Undo) + ")"
                        : std::string(i18n::tr(language, "nothing.to.undo"));
    host.redo_tip = h && !h->redo.empty()
                        ? i18n::tr_args(language, "redo.named", {h->redo.back().label}) + "  (" +
                              widgets::command_shortcut_text(Command::Redo) + ")"
                        : std::string(i18n::tr(language, "nothing.to.redo"));
    host.renderer = window.renderer_if_any();
    host.minimize = [&] { window.minimize(); };
    host.toggle_maximize = [&] { window.toggle_maximize(); };
    host.close = [this] { app_.commands.queue(Command::Quit); };
    host.start_move = [&] {
      shell.moving = true;
      shell.drag_start_rect = window.window_rect();
      shell.drag_start_mouse[0] = static_cast<float>(shell.drag_start_rect[0]) + ImGui::GetIO().MousePos.x;
      shell.drag_start_mouse[1] = static_cast<float>(shell.drag_start_rect[1]) + ImGui::GetIO().MousePos.y;
    };
    menu_bar(host);
  });
  panel("##bottom-bar", layout.bottom_bar, IM_COL32(47, 47, 47, 255), 10, 0, Edge::Top, [&] {
    std::optional<StatusDocument> doc;
    if (app_.documents.active_tab) {
      const Session& s = app_.documents.active_tab->session;
      StatusDocument d;
      d.width = s.document.width;
      d.height = s.document.height;
      d.mode = s.document.mode;
      d.space = s.document.space;
      d.sixteen_bit = s.psd_16bit;
      d.settings_16bit = app_.settings.psd_16bit;
      d.zoom = app_.view.zoom();
      if (const Layer* l = s.document.active_layer()) d.layer = l->name;
      doc = d;
    }
    const std::vector<BusyTask> tasks = busy_tasks(app_);
    // The first feature that offers a button at the line's end (a new version) shows it.
    std::optional<StatusUpdate> update;
    const feature::StatusOfferRow* offering = nullptr;
    {
      const feature::Context cx(app_);
      for (const feature::StatusOfferRow& row : app_.registry.status_offers())
        if (std::optional<feature::StatusOfferRow::Offer> o = row.offer(cx)) {
          update = StatusUpdate{std::move(o->text), std::move(o->tooltip)};
          offering = &row;
          break;
        }
    }
    status_line::draw(
        language, doc, tasks, update ? &*update : nullptr, [this](const std::string& id) { app_.tasks.stop(id); },
        [&] {
          if (!offering || !offering->click) return;
          feature::Context cx(app_, window);
          offering->click(cx);
        });
  });
  if (layout.toolbar)
    panel("##toolbar", *layout.toolbar, IM_COL32(47, 47, 47, 255), 8, 10, Edge::Right, [&] {
      draw_panels(feature::PanelPlace::Toolbar);
    });
  if (layout.side_panel) {
    const bool lib = layout.library;
    panel("##side-panel", *layout.side_panel, IM_COL32(47, 47, 47, 255), lib ? 14.0f : 0.0f, lib ? 10.0f : 0.0f,
          Edge::Left, [&] {
            draw_panels(lib ? feature::PanelPlace::LibrarySide : feature::PanelPlace::EditingSide);
          });
  }
  prof::mark("side panel");
  if (layout.grade_panel)
    panel("##grade-panel", *layout.grade_panel, IM_COL32(47, 47, 47, 255), 12, 8, Edge::Top, [&] {
      // The top edge drags the panel's height between its limits.
      const Rect& g = *layout.grade_panel;
      ImGui::SetCursorScreenPos(ImVec2(g.x0, g.y0));
      ImGui::InvisibleButton("##grade-resize", ImVec2(g.width(), 4));
      if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
      if (ImGui::IsItemActive())
        shell.grade_height = std::clamp(shell.grade_height - ImGui::GetIO().MouseDelta.y, main_window::GRADE_MIN,
                                        main_window::GRADE_MAX);
      ImGui::SetCursorScreenPos(ImVec2(g.x0 + 12, g.y0 + 8));
      draw_panels(feature::PanelPlace::LowerPanel);
    });
  panel("##tab-strip", layout.tab_strip, IM_COL32(34, 34, 34, 255), 0, 0, Edge::None, [&] {
    std::vector<TabInfo> infos;
    for (size_t i = 0; i < app_.documents.tabs.size(); ++i)
      if (const OpenDocument* d = tab_document(app_, i))
        infos.push_back(
            {i, d->name(), d->session.has_unsaved_changes(), i == app_.documents.active_tab_index && !layout.library});
    const TabAction a = tab_bar::draw(layout.tab_strip, language, layout.library, infos);
    switch (a.kind) {
      case TabAction::Kind::ShowLibrary:
        feature::Context(app_).library().show_and_list();
        app_.commands.commit_pending_edits();
        break;
      case TabAction::Kind::Activate: app_.documents.activate_tab(a.index); break;
      case TabAction::Kind::Close: app_.documents.close_tab(a.index, false); break;
      case TabAction::Kind::None: break;
    }
  });
  panel("##central", layout.central, IM_COL32(38, 38, 38, 255), 0, 0, Edge::None, [&] {
    if (layout.library) draw_panels(feature::PanelPlace::LibraryMain);
    if (!layout.library) draw_panels(feature::PanelPlace::EditingMain);
    if (!layout.library) app_.development.draw_opening_preview(window);
  });
  // After the canvas: the strip's numbers (a transform's size and angle, a crop's) show what the canvas's input
  // of the same frame made of them, not the frame before's.
  panel("##options-bar", layout.options_bar, IM_COL32(42, 42, 42, 255), 10, 0, Edge::Bottom, [&] {
    const bool transform = app_.documents.active_tab && app_.documents.active_tab->has(TabMode::Transform);
    const bool liquify = app_.documents.active_tab && app_.documents.active_tab->has(TabMode::Liquify);
    // The transform, crop and liquify strips come with those tools' rows; the general strip is the panels'.
    switch (main_window::options_strip(app_.documents.active_tab.has_value(), layout.library, transform,
                                       app_.tools.tool(), liquify)) {
      case main_window::OptionsStrip::None: break;
      case main_window::OptionsStrip::Transform: draw_panels("strip/transform"); break;
      case main_window::OptionsStrip::Crop: draw_panels("strip/crop"); break;
      case main_window::OptionsStrip::Liquify: draw_panels("strip/liquify"); break;
      case main_window::OptionsStrip::General:
        widgets::set_options_bar_language(language);
        draw_panels(feature::PanelPlace::ToolOptions);
        break;
    }
  });
  prof::mark("canvas");

  // The open dialogs, higher orders above lower ones.
  shell.modal = ModalFrame{topmost_modal(app_), false};
  draw_panels(feature::PanelPlace::BeforeDialogs);
  app_.dialogs.draw(cx, std::numeric_limits<int>::min(), feature::dialog_order::pickers);
  // The open and save pickers sit between the tab's sessions and the windows opened from the menus.
  app_.files.picker_ui(window);
  app_.dialogs.draw(cx, feature::dialog_order::pickers);
  if (app_.background.operation && app_.background.operation->filled()) {
    AppOpHost host(app_, &window);
    operation_overlay(*app_.background.operation, host, window.time(), escape_pressed(window.input(), true));
  }

  // Windows of the toolkit that size themselves are hidden in their first frame: the first frames of the program
  // draw again by themselves, since no input may come to ask for it.
  if (shell.modal.repaint || shell.frames <= 3) window.request_repaint();
  // A view marked changed after this frame's view step (an eyedropper's pick on the canvas, an edit in a panel) is
  // composited by the next frame, which no input may come to ask for.
  if (app_.documents.active_tab && app_.documents.active_tab->view_dirty[0]) window.request_repaint();
  draw_toasts(window);
  if (!window.maximized() && !window.full_screen()) resize_handles(app_, window, shell);
  prof::mark("dialogs");
  prof::frame_end(window.input().pointer_held);
}

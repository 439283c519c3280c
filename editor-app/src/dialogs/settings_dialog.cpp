/*
 * Hosts the settings window in a modal and links its pages to the program's services. Each frame
 * draw passes the current page out as a number, lets the window change it, and stores it back. The
 * Settings and About commands share one dialog and differ only in the page they ask for.
 */
#include "dialogs/settings_dialog.h"

#include <imgui.h>
#include <utility>

#include "kit/frame_helpers.h"
#include "host/services/memory/memory_service.h"
#include "kit/modal_host.h"
#include "shell/window.h"
#include "host/services/window/window_service.h"

bool SettingsDialog::draw(feature::Context& cx) {
  uint8_t page = static_cast<uint8_t>(page_);
  bool done = false;
  ModalStyle style;
  style.width = 720;
  settings_window::PageActions actions;
  // Captures the context by reference, which holds because the actions live only for this call of
  // draw.
  actions.history_changed = [&cx](uint32_t gb) { cx.memory().apply_history_gb(gb); };
  actions.copy_to_clipboard = [](const std::string& text) { ImGui::SetClipboardText(text.c_str()); };
  actions.open_link = [](const std::string& link) { open_in_browser(link); };
  const ModalResponse r =
      show_modal(std::string(modal_id()).c_str(), style, cx.main_window().modal_frame(), cx.window().input(), [&] {
        settings_window::window_body(cx.lang(), page, done,
                                     [&](uint8_t p) { settings_window::page(p, cx.settings(), actions); });
      });
  page_ = static_cast<SettingsPage>(page);
  // The Done button and the modal's own close request both go through next_page; CLOSED ends the
  // dialog.
  return settings_window::next_page(page, done, modal_should_close(r)) == settings_window::CLOSED;
}

void show_settings(feature::Dialogs& dialogs, SettingsPage page) {
  // An open window is moved to the page, so a second one is never stacked on it.
  if (SettingsDialog* open = dialogs.find<SettingsDialog>()) open->show(page);
  else dialogs.open(std::make_unique<SettingsDialog>(page));
}

void install_settings_dialog(feature::Registry& registry) {
  for (const auto& [command, shown] : {std::pair{Command::Settings, SettingsPage::General},
                                       std::pair{Command::About, SettingsPage::About}}) {
    // The command keeps its own copy of the page, as it runs after the loop and its list are gone.
    const SettingsPage page = shown;
    registry.add_command({.command = command,
                          .needs_document = true,
                          .run = [page](feature::Context& cx) { show_settings(cx.dialogs(), page); },
                          .in_library = feature::always});
  }
}

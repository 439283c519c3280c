#pragma once
// The settings window as a dialog of the window; open means it shows one of its pages.
#include <cstdint>

#include "dialogs/settings_window.h"
#include "host/dialogs.h"
#include "host/feature.h"

enum class SettingsPage : uint8_t {
  General = settings_window::GENERAL,
  Files = settings_window::FILES,
  Performance = settings_window::PERFORMANCE,
  About = settings_window::ABOUT,
  Legal = settings_window::LEGAL,
};

class SettingsDialog final : public feature::Dialog {
 public:
  explicit SettingsDialog(SettingsPage page) : page_(page) {}
  SettingsPage page() const { return page_; }
  void show(SettingsPage page) { page_ = page; }

  int order() const override { return feature::dialog_order::window + 5; }
  std::string_view modal_id() const override { return "##settings"; }
  bool draw(feature::Context& cx) override;

 private:
  SettingsPage page_;
};

// Shows the settings window on the page, opening it when it is closed.
void show_settings(feature::Dialogs& dialogs, SettingsPage page);
// Settings and About open the window at their page.
void install_settings_dialog(feature::Registry& registry);

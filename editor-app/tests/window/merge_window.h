#pragma once
// What the merge window tests share: the App's running merge, the dialog opened with every photo of a folder
// chosen, a click on the top-most drawing of a text, the wait for a toast, and linear DNGs of a scene.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bracket_dng.h"
#include "features/merge/merge_dialog.h"
#include "features/merge/merge_task.h"
#include "host/app_records.h"
#include "host/services/files/file_tasks.h"
#include "host/services/commands/commands_service.h"
#include "../top_text.h"

#include "app_window.h"

// The running merge of the application, none while none runs.
inline std::shared_ptr<FileJob> merging(App& app) { return app.tasks.record<FileJob>(merge_task::ID); }

// A click on the top-most drawing of the text in the last frame.
inline void click_top_text(AppWindow& h, const std::string& text) {
  const std::optional<ImVec2> at = top_text_at(text);
  ASSERT_TRUE(at) << text;
  h.click(*at);
}

// Merge Photos opened, every photo of `folder` picked in its browser and chosen. The dialog, checked open with
// its browser (run it under ASSERT_NO_FATAL_FAILURE).
inline void choose_folder_to_merge(AppWindow& h, const std::filesystem::path& folder, MergeDialog*& dialog,
                                   const std::function<void()>& before_choose = {}) {
  App& app = *h.app;
  app.commands.execute(h.tw(), Command::Merge);
  h.frames(4);
  dialog = app.dialogs.find<MergeDialog>();
  ASSERT_TRUE(dialog && dialog->browser);
  ASSERT_TRUE(dialog->browser->open_folder(folder));
  h.frames(3);
  if (before_choose) before_choose();
  for (size_t i = 0; i < dialog->browser->entries().size(); ++i) dialog->browser->click(i, true);
  h.frames(2);
  click_top_text(h, "Choose");
  h.frames(4);
}

// Frames until a toast with the text (an error's, or not) has shown, for at most `seconds`; whether it showed.
inline bool toast_shown(AppWindow& h, const std::string& text, bool error, int seconds) {
  bool shown = false;  // a toast seen once counts, though it may have gone by the next frame
  return h.until(
      [&] {
        for (const Toast& t : h.app->main_window.toasts) shown |= t.text == text && t.error == error;
        return shown;
      },
      seconds);
}

// A linear DNG of an RGB scene (w x h, three samples a pixel) as the window camera takes it at the shutter time.
inline void write_scene_dng(const std::filesystem::path& path, uint64_t w, uint64_t h, std::vector<float> px,
                            float shutter) {
  const std::vector<uint8_t> bytes = bracket_dng(w, h, px, {.shutter = shutter, .model = "Window Camera"});
  ASSERT_FALSE(bytes.empty());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

#pragma once
// Merge photos: "cmd.merge" opens the program's file browser for raw photos (several at once); the chosen
// photos open a modal with the kind of merge guessed from their exposures and that kind's options, whose
// "merge.go" starts the merge in the background. One merge runs at a time; other work goes on meanwhile.
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "features/merge/merge_photos.h"
#include "host/dialogs.h"
#include "host/feature.h"
#include "kit/file_browser.h"

class MergeDialog final : public feature::Dialog {
 public:
  // The browser starts in `folder` (the home folder when none).
  explicit MergeDialog(uint8_t language, std::optional<std::filesystem::path> folder = std::nullopt);

  // Drawn with the other modal dialogs; while browsing, the browser is the modal.
  int order() const override { return feature::dialog_order::window + 2; }
  std::string_view modal_id() const override { return browser ? std::string_view() : std::string_view("##merge"); }
  bool draw(feature::Context& cx) override;

  // The browser while the photos are being chosen; then the choice the modal edits.
  std::optional<FileBrowser> browser;
  std::optional<MergeChoice> choice;
};

// The options of the picker of "cmd.merge": several files, titled "merge.pick", one filter "merge.filter" over
// the raw extensions.
FileBrowserOptions merge_picker_options(uint8_t language);

// The modal's body for the choice: the title, the three kinds, the kind's text, the photos, the kind's options,
// the result's note and the button row. Gives 1 for "merge.go", 0 for Cancel, 2 while neither was clicked.
uint8_t merge_dialog_body(MergeChoice& choice, uint8_t language);

// "cmd.merge" (also in the library; none while a merge runs).
void install_merge_dialog(feature::Registry& registry);

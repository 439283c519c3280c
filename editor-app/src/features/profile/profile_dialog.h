#pragma once
// The colour-profile dialog, in two kinds: Convert recomputes the pixels so colours look the same in another
// RGB working space (with a rendering intent); Assign keeps the pixel values and only changes the space they
// are read in. OK is one undo step (a large conversion runs in the background); Enter does not confirm.
#include <cstdint>
#include <optional>

#include "color/space.h"
#include "host/dialogs.h"
#include "host/feature.h"

enum class ProfileAction : uint8_t { Assign, Convert };

namespace profile_dialog {

inline constexpr uint8_t PERCEPTUAL = 0, RELATIVE_COLORIMETRIC = 1;
// The profile name shown for a space.
const char* space_name(Space s);
// The target first offered: Adobe RGB over sRGB (and without a document), sRGB over any other space.
Space preselected_target(std::optional<Space> current);

}  // namespace profile_dialog

class ProfileDialog final : public feature::Dialog {
  ProfileAction action_;

 public:
  // `current`: the active document's space, none without a document.
  explicit ProfileDialog(ProfileAction action, std::optional<Space> current = std::nullopt)
      : action_(action), target(profile_dialog::preselected_target(current)) {}
  ProfileAction action() const { return action_; }

  int order() const override { return feature::dialog_order::window + 2; }
  std::string_view modal_id() const override { return "##profile"; }
  bool draw(feature::Context& cx) override;
  // What OK does to the active document.
  void confirm(feature::Context& cx) const;

  Space target;
  uint8_t intent = profile_dialog::RELATIVE_COLORIMETRIC;
};

// "cmd.profile.convert" and "cmd.profile.assign" open the dialog.
void install_profile_dialog(feature::Registry& registry);

#pragma once
// The colour-profile dialog (assign or convert). Its window comes with its content; until then nothing in the
// program opens it, and while open it only holds the user as the other dialogs do.
#include "host/feature.h"

enum class ProfileAction : uint8_t { Assign, Convert };

class ProfileDialog final : public feature::Dialog {
 public:
  explicit ProfileDialog(ProfileAction action) : action_(action) {}
  ProfileAction action() const { return action_; }

  feature::DialogBlock block() const override { return feature::DialogBlock::Profile; }
  // No window yet, so no modal of its own.
  std::string_view modal_id() const override { return {}; }
  bool draw(feature::Context&) override { return false; }

 private:
  ProfileAction action_;
};

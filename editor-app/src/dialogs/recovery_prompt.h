#pragma once
// The recovery copies found at start, offered until the user reopens or discards them all.
#include <vector>

#include "host/dialogs.h"
#include "host/feature.h"
#include "host/recovery.h"

class RecoveryPrompt final : public feature::Dialog {
 public:
  explicit RecoveryPrompt(std::vector<recovery::RecoveryCopy> copies) : copies_(std::move(copies)) {}
  const std::vector<recovery::RecoveryCopy>& copies() const { return copies_; }

  int order() const override { return feature::dialog_order::startup; }
  std::string_view modal_id() const override { return "##recovery"; }
  // A copy chosen here is opened at once, never held back by the prompt that chose it.
  bool defers_opens() const override { return false; }
  bool draw(feature::Context& cx) override;

 private:
  std::vector<recovery::RecoveryCopy> copies_;
};

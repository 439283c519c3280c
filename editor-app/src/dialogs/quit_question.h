#pragma once
// The question on quitting with unsaved documents: Save all, Quit without saving or Cancel.
#include "host/dialogs.h"
#include "host/feature.h"

class QuitQuestion final : public feature::Dialog {
 public:
  int order() const override { return feature::dialog_order::question + 1; }
  std::string_view modal_id() const override { return "##quit-question"; }
  bool draw(feature::Context& cx) override;
};

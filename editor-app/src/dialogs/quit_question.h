#pragma once
// The question on quitting with unsaved documents: Save all, Quit without saving or Cancel.
#include "host/feature.h"

class QuitQuestion final : public feature::Dialog {
 public:
  feature::DialogBlock block() const override { return feature::DialogBlock::QuitQuestion; }
  std::string_view modal_id() const override { return "##quit-question"; }
  bool draw(feature::Context& cx) override;
};

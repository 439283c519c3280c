#pragma once
// The film-scan medium question. Its window comes with its content; until then nothing in the program opens
// it, and while open it only holds the user as the other dialogs do.
#include "host/feature.h"

class ScanQuestion final : public feature::Dialog {
 public:
  feature::DialogBlock block() const override { return feature::DialogBlock::ScanQuestion; }
  // No window yet, so no modal of its own.
  std::string_view modal_id() const override { return {}; }
  bool draw(feature::Context&) override { return false; }
};

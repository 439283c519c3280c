#pragma once
// The question before closing a tab with unsaved changes: Save, Don't Save or Cancel.
#include <cstdint>

#include "host/dialogs.h"
#include "host/feature.h"

class CloseQuestion final : public feature::Dialog {
 public:
  explicit CloseQuestion(uint64_t document_id) : document_id_(document_id) {}
  uint64_t document_id() const { return document_id_; }

  int order() const override { return feature::dialog_order::question; }
  std::string_view modal_id() const override { return "##close-question"; }
  bool draw(feature::Context& cx) override;

 private:
  uint64_t document_id_;
};

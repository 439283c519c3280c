#pragma once
// The film-scan medium question: asked when the conversion command cannot tell from the frame what was scanned.
// A medium converts the layer as that medium (at once, or when the frame's measurement arrives); "already
// positive" only says so; Cancel, Escape or a click outside close it with nothing changed.
#include <cstdint>
#include <optional>

#include "host/dialogs.h"
#include "host/feature.h"

// The answer of one frame: a medium (0 colour negative, 1 black-and-white negative, 2 slide) or already
// positive (255); none while unanswered.
inline constexpr uint8_t SCAN_ANSWER_POSITIVE = 255;

class ScanQuestion final : public feature::Dialog {
 public:
  int order() const override { return feature::dialog_order::window + 1; }
  std::string_view modal_id() const override { return "##scan-question"; }
  bool draw(feature::Context& cx) override;
};

// What the question does with the frame's answer; `closed` is the dialog's own Cancel or a dismissal, which
// wins over an answer given in the same frame. True when the question is over.
bool scan_question_answer(feature::Context& cx, std::optional<uint8_t> answer, bool closed);

// Opens the question when the command asks for it.
void install_scan_question(feature::Registry& registry);

#pragma once
// The two questions about unsaved changes: closing one tab and quitting. Their texts and bodies; the App's
// frame keeps the request fields and carries out the answer.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One frame's answer: choice 0 cancel, 1 close or quit without saving, 2 none yet; save set by the save button
// or Enter.
struct QuestionAnswer {
  uint8_t choice = 2;
  bool save = false;
};

// The texts of the quit question: the title, the bulleted names (first 8, more than one name only), whether
// "…" follows, and the save button's label.
struct QuitPromptText {
  std::string title;
  std::vector<std::string> bullets;
  bool more = false;
  std::string save_label;
};
QuitPromptText quit_prompt_text(uint8_t language, const std::vector<std::string>& names);

// The bodies, inside a modal window. `enter` is a press of Enter in this frame (it means Save).
void close_prompt_body(uint8_t language, std::string_view name, bool enter, QuestionAnswer& answer);
void quit_prompt_body(uint8_t language, const std::vector<std::string>& names, bool enter, QuestionAnswer& answer);

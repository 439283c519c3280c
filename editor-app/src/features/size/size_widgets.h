#pragma once
// The small pieces the size dialogs share: the size unit combo box, the number field that edits a length in a
// unit (shown with the language's decimal separator, typed with a comma or a point), and the OK and Cancel
// row that also takes Enter.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/size_fields.h"

struct FrameInput;

namespace size_ui {

// The answer of a dialog in a frame.
enum class Answer : uint8_t { Cancel = 0, Ok = 1, None = 2 };

const char* unit_key(io::Unit unit);
unsigned unit_decimals(io::Unit unit);
double unit_drag_speed(io::Unit unit);
// The field's text of a value in the unit.
std::string unit_value_text(double value, io::Unit unit, uint8_t language);
// What a finished text entry stores: the number typed (comma or point), limited to the range; none for text
// that is no finite number, which leaves the field as it was.
std::optional<double> typed_value(std::string_view text, double min, double max);

// Inside an open list: Escape closes the list (and only the list: the dialog keeps that Escape from its modal).
void close_list_on_escape();
// A 120-point combo box over the four units; true when another unit was chosen.
bool unit_combo_box(const char* id, uint8_t language, io::Unit& unit);
// A number field over the value in the unit, range min..max: a horizontal drag changes it at the unit's speed,
// a click types a number. True when the user changed it in this frame.
bool unit_number_field(const char* id, uint8_t language, double& value, io::Unit unit, double min, double max);
// "size.clamped" when the last entry typed was beyond its field's largest value and was limited to it; none
// once an entry within range follows or the dialog forgets it.
std::optional<std::string> clamped_note(uint8_t language);
void forget_clamped_entry();
// A number field showing `text` for the value; typed text is read as above.
bool decimal_field(const char* id, double& value, double min, double max, double speed, const std::string& text);

// The accent OK button and the plain Cancel button; a click sets the answer.
void ok_cancel_buttons(uint8_t language, Answer& answer);
// 16 points of space and the buttons; Enter confirms unless a text field held the keyboard (Enter then only
// finishes the typing).
Answer ok_cancel_row(uint8_t language, const FrameInput& input, bool text_focus);

}  // namespace size_ui

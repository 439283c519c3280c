#pragma once
// The value text at the end of a qualifier row ("40° ± 25°", "0 – 100 %"): a grey label at 11 px.
#include <imgui.h>

#include <string>

// Adds the text as one label to the current area; true while it is hovered.
bool qualifier_value_label(std::string text);

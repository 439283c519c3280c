#pragma once
// A question before a change the user may not expect: a title, the body the caller draws, then the change's
// button at the left and Cancel, the default, at the right. Escape and Enter both answer Cancel.
#include <cstdint>
#include <functional>
#include <string_view>

#include "kit/modal_host.h"

enum class ConvertAnswer : uint8_t { None, Cancel, Convert };

// Draws the question for this frame; None while it waits for an answer.
ConvertAnswer convert_or_cancel(const char* id, float width, ModalFrame& frame, FrameInput& input, uint8_t language,
                                std::string_view title_key, std::string_view convert_key,
                                const std::function<void()>& body);

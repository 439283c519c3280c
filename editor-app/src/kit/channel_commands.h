#pragma once
// The commands that show one channel of the document in the view, in the channels' order: the composite, then
// each colour channel by its index. Their callers go through this list, never through the commands' values.
#include <array>
#include <cstdint>
#include <optional>

#include "kit/commands.h"

namespace command {

inline constexpr std::array<Command, 5> CHANNEL_VIEWS = {Command::ChannelRgb, Command::ChannelRed,
                                                          Command::ChannelGreen, Command::ChannelBlue,
                                                          Command::Channel4};

// The colour channel (0 for the first) a view command shows; none for the composite and any other command.
constexpr std::optional<uint8_t> colour_channel_of(Command c) {
  for (uint8_t i = 1; i < CHANNEL_VIEWS.size(); ++i)
    if (CHANNEL_VIEWS[i] == c) return uint8_t(i - 1);
  return std::nullopt;
}

}  // namespace command

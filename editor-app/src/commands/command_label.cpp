/*
 * Picks the text a command shows at this moment. command_label tests the command: a few cases
 * choose another key or fill a translated template from the state passed in, and a case whose
 * condition fails breaks out to the last line, which translates the plain label key. The helpers
 * and tables above it turn a mode, a component index or a filter number into translation keys.
 * Nothing here changes state, so the label is only as fresh as the state the caller read.
 */
#include "commands/command_label.h"

#include <iterator>

#include "kit/channel_commands.h"
#include "kit/i18n.h"

namespace {

const char* mode_name_key(Mode m) {
  switch (m) {
    case Mode::Gray: return "channel.gray";
    case Mode::Lab: return "channel.lab";
    case Mode::Cmyk: return "channel.cmyk";
    case Mode::Rgb: break;
  }
  return "channel.rgb";
}

// The channel a view command names in the mode; none where the plain label stays.
const char* channel_key(Mode m, unsigned index) {
  // The position in each table is the component index, so index 3 has a name in CMYK alone; in the
  // other modes it gives null and the plain label stays.
  static const char* const RGB[] = {"channel.red", "channel.green", "channel.blue"};
  static const char* const LAB[] = {"channel.l", "channel.a", "channel.b"};
  static const char* const CMYK[] = {"channel.c", "channel.m", "channel.y", "channel.k"};
  switch (m) {
    case Mode::Rgb: return index < 3 ? RGB[index] : nullptr;
    case Mode::Lab: return index < 3 ? LAB[index] : nullptr;
    case Mode::Cmyk: return index < 4 ? CMYK[index] : nullptr;
    case Mode::Gray: break;
  }
  return nullptr;
}

// Indexed by last_filter: 0 gives "filter.gaussian" and 8 gives "filter.defringe". A reordered
// table would name the wrong filter.
const char* const FILTER_KEYS[] = {"filter.gaussian", "filter.motion",  "filter.highpass",
                                   "filter.unsharp",  "filter.noise",   "filter.median",
                                   "filter.minimum",  "filter.maximum", "filter.defringe"};

}  // namespace

std::string command_label(const CommandLabelState& s, Command c) {
  const uint8_t language = s.language;
  const Mode mode = s.has_document ? s.mode : Mode::Rgb;
  const auto tr = [&](std::string_view key) { return std::string(i18n::tr(language, key)); };
  switch (c) {
    case Command::LayerDuplicate:
      if (s.has_document && s.has_selection) return tr("cmd.layer.via.copy");
      break;
    case Command::ChannelRgb:
      return i18n::tr_args(language, "cmd.channel.composite", {i18n::tr(language, mode_name_key(mode))});
    case Command::ChannelRed:
    case Command::ChannelGreen:
    case Command::ChannelBlue:
    case Command::Channel4: {
      // The result is dereferenced untested, so colour_channel_of must give a value for all four
      // cases above.
      const unsigned index = *command::colour_channel_of(c);
      if (const char* key = channel_key(mode, index))
        return i18n::tr_args(language, "cmd.channel.view", {i18n::tr(language, key)});
      break;
    }
    case Command::PsdDepthTo8: {
      // The document's own depth wins over the default: a document flag of false with psd_16bit
      // true still gives "psd.depth.to16".
      const bool sixteen = s.has_document && s.document_16bit ? *s.document_16bit : s.psd_16bit;
      return tr(sixteen ? "psd.depth.to8" : "psd.depth.to16");
    }
    case Command::Clip:
      if (s.has_document && s.active_layer_clipped) return tr("cmd.unclip");
      break;
    case Command::SideHide:
      if (s.side_hidden) return tr("cmd.side.show");
      break;
    case Command::FilterRepeat:
      if (s.last_filter && *s.last_filter < std::size(FILTER_KEYS))
        return i18n::tr_args(language, "cmd.filter.repeat.named", {i18n::tr(language, FILTER_KEYS[*s.last_filter])});
      break;
    case Command::Language:
      // Each language's name is written in that language itself, never translated.
      return i18n::tr_args(language, "cmd.language", {language == i18n::SPANISH ? "English" : "Español"});
    default:
      break;
  }
  return tr(command::label_key(c));
}

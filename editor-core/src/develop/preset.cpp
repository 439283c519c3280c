/*
 * Turns presets into text and back, and copies their chosen groups onto existing settings. Names
 * and group lists go through the same cleaning whether a preset is made or read, so both ways give
 * a record of the same form. The body stays opaque text until a preset is applied; then it is
 * parsed whole, and the group list decides which fields replace the current ones. One table ties
 * each group to its file word, label and kind, and the lookups, the filter and the word reader all
 * depend on its order.
 */
#include "develop/preset.h"

#include "base/settings_text.h"

namespace {

struct GroupInfo {
  const char* word;
  const char* label;
  PresetKind kind;
};
// Indexed by the numeric value of PresetGroup, so the rows must stay in the enum's order. A new
// group needs a row here and the count 13 changed in the lookups and loops below.
constexpr GroupInfo GROUPS[13] = {
    {"balance", "preset.g.balance", PresetKind::Develop},
    {"tone", "preset.g.tone", PresetKind::Develop},
    {"presence", "preset.g.presence", PresetKind::Develop},
    {"color", "preset.g.color", PresetKind::Develop},
    {"detail", "preset.g.detail", PresetKind::Develop},
    {"lens", "preset.g.lens", PresetKind::Develop},
    {"aberration", "preset.g.aberration", PresetKind::Develop},
    {"masks", "preset.g.masks", PresetKind::Develop},
    {"light", "preset.g.light", PresetKind::Edit},
    {"edit_color", "preset.g.edit.color", PresetKind::Edit},
    {"curves", "preset.g.curves", PresetKind::Edit},
    {"grade", "preset.g.grade", PresetKind::Edit},
    {"film", "preset.g.film", PresetKind::Edit},
};

// Shared by the writer and the reader; changing it makes every preset file saved before
// unreadable.
constexpr std::string_view HEADER = "kestrava-preset=1";

}  // namespace

// The remainder keeps an out-of-range value inside the table: 13 would give the row of 0.
const char* preset::group_word(PresetGroup g) { return GROUPS[static_cast<size_t>(g) % 13].word; }
const char* preset::group_label_key(PresetGroup g) { return GROUPS[static_cast<size_t>(g) % 13].label; }
PresetKind preset::group_kind(PresetGroup g) { return GROUPS[static_cast<size_t>(g) % 13].kind; }
const char* preset::kind_word(PresetKind k) { return k == PresetKind::Edit ? "edit" : "develop"; }

const char* preset::read_error_message(PresetReadError e) {
  switch (e) {
    case PresetReadError::NotUtf8: return "the preset is not UTF-8 text";
    case PresetReadError::NoHeader: return "the first line is not kestrava-preset=1";
    case PresetReadError::NoKind: return "the preset names no kind (develop or edit)";
    case PresetReadError::NoName: return "the preset has no name";
  }
  // Reached only by a value outside the enum, as each named case returns.
  return "unreadable preset";
}

// Separators are held back as one pending space and written only when another character follows,
// which trims both ends and collapses runs: "  a / b " gives "a b". The limit counts characters,
// not bytes, so a multi-byte character is never cut. Cleaning a cleaned name changes nothing,
// which lets a saved name read back the same.
std::string preset_file_stem(std::string_view name) {
  std::string cleaned;
  size_t pos = 0;
  bool pending_space = false;
  size_t count = 0;
  while (pos < name.size() && count < 80) {
    char32_t c = settings_text::next_char(name, pos);
    bool bad = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == U'"' || c == U'*' || c == U'/' || c == U':' ||
               c == U'<' || c == U'>' || c == U'?' || c == U'\\' || c == U'|';
    if (bad || settings_text::is_space(c)) {
      // Still false while nothing has been written, so leading separators vanish.
      pending_space = !cleaned.empty();
      continue;
    }
    if (pending_space) {
      cleaned += ' ';
      pending_space = false;
      // The space itself took the last place, so the character after it must not be added. With 79
      // characters before the space, the loop ends here and the final trim leaves 79.
      if (++count == 80) break;
    }
    settings_text::append_utf8(cleaned, c);
    ++count;
  }
  // A name cut right after a space would lose that space when read back; the stored name is stable instead.
  if (!cleaned.empty() && cleaned.back() == ' ') cleaned.pop_back();
  return cleaned;
}

std::vector<PresetGroup> filter_preset_groups(PresetKind kind, const std::vector<uint8_t>& groups) {
  std::vector<PresetGroup> out;
  // Walking the table rather than the input gives the canonical order, and the break below drops
  // repeats. For the Develop kind, {4, 0, 4, 8} gives {0, 4}: 8 belongs to Edit. Ids of 13 and
  // above match nothing.
  for (uint8_t id = 0; id < 13; ++id) {
    if (GROUPS[id].kind != kind) continue;
    for (uint8_t g : groups)
      if (g == id) {
        out.push_back(static_cast<PresetGroup>(id));
        break;
      }
  }
  return out;
}

std::vector<PresetGroup> filter_preset_groups(PresetKind kind, const std::vector<PresetGroup>& groups) {
  std::vector<uint8_t> bytes;
  for (PresetGroup g : groups) bytes.push_back(static_cast<uint8_t>(g));
  return filter_preset_groups(kind, bytes);
}

// Unknown words are skipped, so a list with groups this code doesn't know still yields the others.
// From "tone, foo,detail" the first call returns Tone and leaves " foo,detail"; the second returns
// Detail and empties the text, and a third returns nothing.
std::optional<PresetGroup> next_preset_group(std::string_view& text) {
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view piece = settings_text::trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    for (uint8_t id = 0; id < 13; ++id)
      if (piece == GROUPS[id].word) return static_cast<PresetGroup>(id);
  }
  return std::nullopt;
}

PresetFile make_develop_preset(std::string_view name, const Develop& develop, const std::vector<PresetGroup>& groups) {
  return PresetFile{preset_file_stem(name), filter_preset_groups(PresetKind::Develop, groups), develop.to_text(),
                    PresetKind::Develop};
}

namespace {

// Indexed by the numeric value of Mode in both directions, so the order must match that enum.
constexpr const char* MODE_WORDS[] = {"rgb", "gray", "lab", "cmyk"};

std::optional<Mode> mode_of_word(std::string_view w) {
  for (uint8_t i = 0; i < 4; ++i)
    if (w == MODE_WORDS[i]) return static_cast<Mode>(i);
  return std::nullopt;
}

}  // namespace

PresetFile make_edit_preset(std::string_view name, const Adjustments& adjustments,
                            const std::vector<PresetGroup>& groups, Mode mode) {
  // The mode goes before the settings because applying the preset heeds only the first such line.
  std::string body = "mode=";
  body += MODE_WORDS[static_cast<uint8_t>(mode) & 3];
  body += '\n';
  body += adjustments.to_text();
  return PresetFile{preset_file_stem(name), filter_preset_groups(PresetKind::Edit, groups), std::move(body),
                    PresetKind::Edit};
}

std::string preset_file_text(const PresetFile& p) {
  std::string s;
  s.reserve(64 + p.name.size() + p.body.size());
  s += HEADER;
  s += "\nkind=";
  s += preset::kind_word(p.kind);
  s += "\nname=";
  s += p.name;
  // Written even when no group is chosen. The reader takes the first kind, name and groups lines
  // it meets as its own, so without this one a body line starting with "groups=" would be taken
  // for it.
  s += "\ngroups=";
  for (size_t i = 0; i < p.groups.size(); ++i) {
    if (i) s += ',';
    s += preset::group_word(p.groups[i]);
  }
  s += '\n';
  s += p.body;
  return s;
}

// A single pass over the lines: the first must be the header, the first kind, name and groups
// lines fill the record, and everything else, later repeats included, is gathered as the body.
// Those three may come in any order, so what is missing is checked only after the loop.
PresetRead read_preset_text(std::string_view text) {
  PresetRead r;
  if (!settings_text::valid_utf8(text)) {
    r.error = PresetReadError::NotUtf8;
    return r;
  }
  std::optional<PresetKind> kind;
  std::optional<std::string> name;
  // Kept as raw ids because the kind may be given on a later line; the filter by kind runs at the
  // end.
  std::optional<std::vector<uint8_t>> groups;
  std::string body;
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const std::string_view raw =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = raw;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      if (settings_text::trim(line) != HEADER) {
        r.error = PresetReadError::NoHeader;
        return r;
      }
      first = false;
      continue;
    }
    size_t eq = line.find('=');
    std::string_view key = eq == std::string_view::npos ? line : line.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : line.substr(eq + 1);
    if (eq != std::string_view::npos && key == "kind" && !kind) {
      std::string_view v = settings_text::trim(value);
      // An unknown kind word leaves the kind unset, so a later kind line can still give it.
      if (v == "develop") kind = PresetKind::Develop;
      else if (v == "edit") kind = PresetKind::Edit;
      continue;
    }
    if (eq != std::string_view::npos && key == "name" && !name) {
      // An empty name also counts as given, so a later name line goes to the body and the text is
      // refused.
      name = preset_file_stem(value);
      continue;
    }
    if (eq != std::string_view::npos && key == "groups" && !groups) {
      groups.emplace();
      while (std::optional<PresetGroup> g = next_preset_group(value)) groups->push_back(static_cast<uint8_t>(*g));
      continue;
    }
    // Body lines stay as written, carriage returns included: the settings readers drop one before a line feed
    // themselves, and a body must read back exactly as it was saved.
    body += raw;
    body += '\n';
  }
  // Still true only when there was no line at all, that is, for empty text.
  if (first) {
    r.error = PresetReadError::NoHeader;
    return r;
  }
  if (!kind) {
    r.error = PresetReadError::NoKind;
    return r;
  }
  if (!name || name->empty()) {
    r.error = PresetReadError::NoName;
    return r;
  }
  r.preset = PresetFile{std::move(*name), filter_preset_groups(*kind, groups.value_or(std::vector<uint8_t>{})),
                        std::move(body), *kind};
  return r;
}

namespace {
// Some line of the body, after leading white space, starts with "capture=".
bool body_has_capture(std::string_view body) {
  // The start may equal the size, after a final line feed; that last empty line matches nothing
  // and ends the loop. The equals sign is part of the match, so a line "capture_radius=1" doesn't
  // count.
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('\n', start);
    std::string_view line = body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (settings_text::trim_start(line).substr(0, 8) == "capture=") return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

// A group of a preset: these settings of the preset's, the others the photo's own.
template <class T, class... Fields>
void take(T& to, const T& from, Fields T::*... fields) {
  ((to.*fields = from.*fields), ...);
}
}  // namespace

Develop apply_develop_preset(const PresetFile& preset, const Develop& current) {
  if (preset.kind != PresetKind::Develop) return current;
  using D = Develop;
  const Develop parsed = Develop::parse(preset.body);
  // Starting from the current settings leaves the fields of unlisted groups as the photo has them.
  Develop r = current;
  for (PresetGroup g : preset.groups) {
    switch (g) {
      case PresetGroup::Balance: take(r, parsed, &D::temperature, &D::tint); break;
      case PresetGroup::Tone:
        take(r, parsed, &D::exposure, &D::contrast, &D::highlights, &D::shadows, &D::whites, &D::blacks);
        break;
      case PresetGroup::Presence:
        take(r, parsed, &D::bw, &D::texture, &D::clarity, &D::dehaze, &D::vibrance, &D::saturation, &D::look);
        break;
      case PresetGroup::Color: r.hsl = parsed.hsl; break;
      case PresetGroup::Detail:
        take(r, parsed, &D::noise_luma, &D::noise_color, &D::sharpen, &D::sharpen_radius);
        // Presets saved before capture sharpening existed keep the photo's own.
        if (body_has_capture(preset.body)) take(r, parsed, &D::capture, &D::capture_radius);
        break;
      case PresetGroup::Lens:
        // Not the lens identifier: which lens took the photo belongs to the photo.
        take(r, parsed, &D::lens_profile, &D::lens_distortion, &D::lens_vignetting, &D::lens_ca, &D::vignette,
             &D::distortion);
        break;
      case PresetGroup::Aberration:
        take(r, parsed, &D::ca_auto, &D::ca_red, &D::ca_blue, &D::defringe);
        // The defringe settings are copied whole, their view flag included, so it is cleared
        // afterwards; the result has it off even if the photo had it on.
        r.defringe.view = false;
        break;
      case PresetGroup::Masks: r.masks = parsed.masks; break;
      default: break;  // groups of editing presets
    }
  }
  return r;
}

// The curves and levels are converted inside the parsed settings before any group is copied, so
// the Curves group takes them already in the target mode. A preset saved with "mode=rgb" and
// applied in CMYK brings converted curves, while the grade and film stay those of the current
// settings.
Adjustments apply_edit_preset(const PresetFile& preset, const Adjustments& current, Mode mode) {
  if (preset.kind != PresetKind::Edit) return current;
  Adjustments parsed = Adjustments::parse(preset.body);
  // Only the first "mode=" line counts; an unknown word means nothing is carried across modes.
  std::string_view rest = preset.body;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    const std::string_view line = settings_text::trim(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (line.substr(0, 5) != "mode=") continue;
    if (auto from = mode_of_word(settings_text::trim(line.substr(5)))) {
      parsed.curves = Curves::convert_mode(parsed.curves, *from, mode);
      parsed.levels = Levels::convert_mode(parsed.levels, *from, mode);
    }
    // Leaves the loop after the first mode line, known word or not; a second conversion would
    // start from values already converted.
    break;
  }
  using A = Adjustments;
  Adjustments r = current;
  for (PresetGroup g : preset.groups) {
    switch (g) {
      case PresetGroup::Light:
        take(r, parsed, &A::exposure, &A::contrast, &A::highlights, &A::shadows, &A::whites, &A::blacks);
        break;
      case PresetGroup::EditColor: take(r, parsed, &A::temperature, &A::tint, &A::vibrance, &A::saturation); break;
      case PresetGroup::Curves: take(r, parsed, &A::curves, &A::levels); break;
      case PresetGroup::Grade:
        if (mode == Mode::Rgb || mode == Mode::Lab) r.grade = parsed.grade;
        break;
      case PresetGroup::Film:
        if (mode != Mode::Cmyk) r.film = parsed.film;
        break;
      default:
        break;
    }
  }
  return r;
}

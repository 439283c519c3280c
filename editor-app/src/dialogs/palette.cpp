/*
 * Turns the typed query into a ranked list of commands and draws it with its search field. Query
 * and labels pass through the same search_key, so plain byte searches can compare them. In body,
 * the field is read first, then filter picks and orders the rows, then the arrow keys move the
 * selection and Enter or a click reports a command through chosen. Nothing is executed here, and
 * unavailable rows can be chosen too, so the caller must check before running one.
 */
#include "dialogs/palette.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/unicode.h"
#include "kit/i18n.h"
#include "kit/widgets.h"

namespace palette {

namespace {
// No-break spaces such as U+00A0 and U+202F split words here as well.
bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Expects exactly one well-formed UTF-8 character, as the length alone selects the masks. The
// bytes E2 80 89 give 0x2000 + 0 + 0x09 = U+2009, which white_space accepts.
char32_t decode(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
  switch (s.size()) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

int pressed_once(const FrameInput& input, SpecialKey k) { return input.pressed(k) ? 1 : 0; }

void row_ui(const PaletteRow& r, bool is_selected, std::optional<Command>& chosen, ImDrawList* dl, float width);

void rows_ui(const std::vector<PaletteRow>& rows, uint64_t selected, bool moved, std::optional<Command>& chosen) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float width = ImGui::GetContentRegionAvail().x;
  // Only the rows in view are drawn; a row moved to by the keys is brought into view first.
  if (moved) {
    // A row outside the view is centred, not just scrolled to the edge. Row 20 starts at y = 640;
    // in a list 360 high at scroll 0 it lies below the end, so the scroll becomes 640 + 16 - 180 =
    // 476.
    const float top = ImGui::GetScrollY(), height = ImGui::GetWindowHeight();
    const float y = 32.0f * static_cast<float>(selected);
    if (y < top || y + 32.0f > top + height) ImGui::SetScrollY(y + 16.0f - height * 0.5f);
  }
  // With no spacing, each row advances by exactly the 32 units that the clipper, the scroll sum
  // above and the list height in body count on.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows.size()), 32.0f);
  while (clipper.Step()) {
    for (size_t i = static_cast<size_t>(clipper.DisplayStart); i < static_cast<size_t>(clipper.DisplayEnd); ++i)
      row_ui(rows[i], i == selected, chosen, dl, width);
  }
  ImGui::PopStyleVar();
}

void row_ui(const PaletteRow& r, bool is_selected, std::optional<Command>& chosen, ImDrawList* dl, float width) {
  {
    // Taken before the button is submitted, since that moves the cursor to the next row.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // All buttons share the name "row", so the command value keeps their ids apart; a command must
    // therefore appear only once in the list.
    ImGui::PushID(static_cast<int>(r.command));
    if (ImGui::InvisibleButton("row", ImVec2(width, 32))) chosen = r.command;
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 q(p.x + width, p.y + 32);
    if (is_selected) {
      dl->AddRectFilled(p, q, IM_COL32(240, 166, 58, 41), 6.0f);
    } else if (hovered) {
      dl->AddRectFilled(p, q, IM_COL32(58, 58, 58, 255), 6.0f);
    }
    // Being unavailable outranks being selected, so a selected row that cannot run keeps its dim
    // text.
    const ImU32 label_colour = !r.available ? widgets::DIM : is_selected ? IM_COL32(255, 255, 255, 255) : widgets::LIGHT;
    const ImU32 icon_colour = !r.available ? widgets::DIM : is_selected ? widgets::ACCENT : widgets::LIGHT;
    const std::string_view icon = command::icon(r.command);
    ImFont* fi = widgets::font(15.0f);
    const ImVec2 is = fi->CalcTextSizeA(15.0f, FLT_MAX, 0, icon.data(), icon.data() + icon.size());
    dl->AddText(fi, 15.0f, ImVec2(p.x + 12, p.y + (32 - is.y) * 0.5f), icon_colour, icon.data(),
                icon.data() + icon.size());
    ImFont* fl = widgets::font(13.5f);
    const ImVec2 ls = fl->CalcTextSizeA(13.5f, FLT_MAX, 0, r.label.c_str());
    dl->AddText(fl, 13.5f, ImVec2(p.x + 38, p.y + (32 - ls.y) * 0.5f), label_colour, r.label.c_str());
    if (!r.shortcut.empty()) {
      ImFont* fs = widgets::font(12.0f);
      const ImVec2 ss = fs->CalcTextSizeA(12.0f, FLT_MAX, 0, r.shortcut.c_str());
      dl->AddText(fs, 12.0f, ImVec2(q.x - 12 - ss.x, p.y + (32 - ss.y) * 0.5f), widgets::DIM, r.shortcut.c_str());
    }
  }
}
}  // namespace

std::string search_key(std::string_view text) { return unicode::name_sort_key(text); }

std::vector<std::string> words(std::string_view query) {
  const std::string key = search_key(query);
  std::vector<std::string> out;
  std::string word;
  for (std::string_view ch : widgets::characters(key)) {
    if (white_space(decode(ch))) {
      if (!word.empty()) out.push_back(std::move(word));
      // The string was possibly moved from, so it is cleared before the next word is gathered.
      word.clear();
    } else {
      word += ch;
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

// Words may appear in any order and anywhere in the label. With no words the test holds for every
// label, so an empty query lists everything.
bool matches(std::string_view label_key, const std::vector<std::string>& ws) {
  return std::all_of(ws.begin(), ws.end(), [&](const std::string& w) { return label_key.find(w) != std::string_view::npos; });
}

bool needs_rebuild(const PaletteState& state, const PaletteCacheKey& current) {
  return state.cache_key[0] == 2 || state.cache_key != current || state.entries.empty();
}

namespace {

std::string joined(const std::vector<std::string>& ws) {
  std::string out;
  for (const std::string& w : ws) out += (out.empty() ? "" : " ") + w;
  return out;
}

// How well a label's words answer the query's words: 0 the whole label (a closing ellipsis aside), 1 its
// beginning, 2 the beginning of one of its words, 3 anywhere. Typing a command's name then never runs a
// longer command that merely contains it, such as the repeat of the last filter.
int match_rank(const std::string& label_words, const std::string& query_words) {
  // Examples: "new layer" against "new layer…" gives 0 once the ellipsis is removed, "new" gives
  // 1, "layer" gives 2 and "aye" gives 3.
  if (query_words.empty()) return 3;
  std::string_view label = label_words;
  for (std::string_view tail : {std::string_view("\xe2\x80\xa6"), std::string_view("...")})
    if (label.size() >= tail.size() && label.substr(label.size() - tail.size()) == tail) {
      label.remove_suffix(tail.size());
      break;
    }
  while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
  if (label == query_words) return 0;
  if (label.substr(0, query_words.size()) == query_words) return 1;
  // The search goes on past the first hit because a later one may begin a word: for "an" in "scan
  // and", position 2 follows a letter but position 5 follows a space, so the rank is 2.
  for (size_t at = label.find(query_words); at != std::string_view::npos; at = label.find(query_words, at + 1))
    if (at == 0 || label[at - 1] == ' ') return 2;
  return 3;
}

}  // namespace

std::vector<PaletteRow> filter(const std::vector<PaletteRow>& rows, std::string_view query) {
  const std::vector<std::string> ws = words(query);
  const std::string query_words = joined(ws);
  std::vector<std::pair<int, PaletteRow>> kept;
  for (const PaletteRow& r : rows) {
    const std::string key = r.key.empty() ? search_key(r.label) : r.key;
    // The label is split and joined just like the query, so runs of white space cannot spoil the
    // ranking.
    if (matches(key, ws)) kept.emplace_back(match_rank(joined(words(key)), query_words), r);
  }
  // Availability outranks the match, so an exact but unavailable label comes after a weaker one
  // that can run. The stable sort keeps the incoming order among equals.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    if (a.second.available != b.second.available) return a.second.available;
    return a.first < b.first;
  });
  std::vector<PaletteRow> out;
  out.reserve(kept.size());
  for (auto& k : kept) out.push_back(std::move(k.second));
  return out;
}

uint64_t move_selection(uint64_t selected, size_t n, bool down, bool up) {
  if (n == 0) return selected;
  // The remainder wraps at both ends: with n = 5, Down from 4 gives 0 and Up from 0 gives (0 + 4)
  // % 5 = 4.
  if (down) selected = (selected + 1) % n;
  if (up) selected = (selected + n - 1) % n;
  // Covers a list that shrank with no key pressed: 7 with n = 3 becomes 2.
  return std::min<uint64_t>(selected, n - 1);
}

void body(PaletteState& state, const std::vector<PaletteRow>& rows, uint8_t lang, const FrameInput& input,
          std::optional<Command>& chosen) {
  // The query field takes the keyboard whenever it lacks it, so typing always goes to it.
  char buffer[512];
  // strncpy leaves no closing zero when the text fills its limit, so the last byte is set by hand.
  std::strncpy(buffer, state.query.c_str(), sizeof buffer - 1);
  buffer[sizeof buffer - 1] = 0;
  ImGui::PushFont(widgets::font(15.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 6));
  ImGui::SetNextItemWidth(520);
  if (state.focus_request || !ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows) ||
      ImGui::GetActiveID() == 0) {
    ImGui::SetKeyboardFocusHere();
    state.focus_request = false;
  }
  const bool edited = ImGui::InputTextWithHint("##palette-query", i18n::tr(lang, "search.actions").data(), buffer,
                                               sizeof buffer);
  ImGui::PopStyleVar();
  ImGui::PopFont();
  if (edited && state.query != buffer) {
    state.query = buffer;
    state.selected = 0;
  }
  ImGui::Separator();
  // Filtered after the field is read, so Enter below picks from rows that match the text as it now
  // stands.
  const std::vector<PaletteRow> kept = filter(rows, state.query);
  const bool down = pressed_once(input, SpecialKey::ArrowDown) != 0;
  const bool up = pressed_once(input, SpecialKey::ArrowUp) != 0;
  if (!kept.empty()) {
    // This must come before the lookup for Enter, because it brings the index within kept.
    state.selected = move_selection(state.selected, kept.size(), down, up);
    if (input.pressed(Key::Enter)) chosen = kept[state.selected].command;
    // The list shrinks to fit, 96 high for 3 rows, and scrolls once the rows exceed 360, from the
    // twelfth on.
    ImGui::BeginChild("palette-rows", ImVec2(520, std::min(360.0f, 32.0f * static_cast<float>(kept.size()))));
    rows_ui(kept, state.selected, down || up, chosen);
    ImGui::EndChild();
  } else {
    ImGui::Dummy(ImVec2(0, 6));
    widgets::text(i18n::tr_args(lang, "no.results", {state.query}), 13.0f, widgets::HINT);
    ImGui::Dummy(ImVec2(0, 6));
  }
  ImGui::Dummy(ImVec2(0, 4));
  widgets::text(i18n::tr(lang, "cmd.palette.hint"), 11.0f, widgets::DIM);
}

}  // namespace palette

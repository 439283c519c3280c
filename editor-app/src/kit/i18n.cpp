/*
 * Looks up interface texts in a static table and fills their placeholders. A lookup goes through a
 * hash index from key to table row, and tr_args passes the text it finds on to fill_placeholders.
 * Language choice is separate: it reduces a locale name to one of the two codes that tr takes.
 */
#include "kit/i18n.h"

#include <charconv>
#include <unordered_map>
#include <vector>

#include "platform/language.h"
#include "kit/ui_texts_table.h"

namespace i18n {

namespace {
const std::unordered_map<std::string_view, const UiText*>& key_index() {
  // Built once on first use from any thread; read without a lock afterwards.
  static const std::unordered_map<std::string_view, const UiText*> index = [] {
    std::unordered_map<std::string_view, const UiText*> m;
    m.reserve(UI_TEXTS_COUNT * 2);
    // The index holds views and pointers into the table, no copies of the texts. emplace keeps the
    // first row when a key occurs twice.
    for (size_t i = 0; i < UI_TEXTS_COUNT; ++i) m.emplace(UI_TEXTS[i].key, &UI_TEXTS[i]);
    return m;
  }();
  return index;
}
}  // namespace

Arg::Arg(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  text_.assign(buf, r.ptr);
}

std::string_view tr(uint8_t language, std::string_view key) {
  const auto& index = key_index();
  auto it = index.find(key);
  if (it == index.end()) return "?";
  return language == SPANISH ? it->second->es : it->second->en;
}

std::string fill_placeholders(std::string_view text, std::span<const Arg> args) {
  std::string out;
  out.reserve(text.size() + 16 * args.size());
  size_t next = 0;
  size_t pos = 0;
  while (true) {
    size_t p = text.find("{}", pos);
    if (p == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    // Filled-in text is never searched again, so an argument that itself contains "{}" appears as
    // it is. With one argument "x", "{} of {}" becomes "x of ".
    out.append(text.substr(pos, p - pos));
    if (next < args.size()) out.append(args[next].text());
    ++next;
    pos = p + 2;
  }
}

std::string tr_args(uint8_t language, std::string_view key, std::initializer_list<Arg> args) {
  return fill_placeholders(tr(language, key), std::span<const Arg>(args.begin(), args.size()));
}

uint8_t language_from_name(std::optional<std::string_view> name) {
  if (!name || name->size() < 2) return ENGLISH;
  char a = (*name)[0], b = (*name)[1];
  if ((a == 'e' || a == 'E') && (b == 's' || b == 'S')) return SPANISH;
  return ENGLISH;
}

uint8_t system_language() {
  auto name = platform::preferred_ui_language();
  if (!name) return ENGLISH;
  return language_from_name(std::string_view(*name));
}

size_t table_size() { return UI_TEXTS_COUNT; }

}  // namespace i18n

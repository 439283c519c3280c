#pragma once
// Interface texts in two languages, looked up by key.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace i18n {

inline constexpr uint8_t SPANISH = 0;
inline constexpr uint8_t ENGLISH = 1;

// The text of a key in the language (0 Spanish, anything else English); "?" for a key missing from the table.
// The text is static and NUL-terminated.
std::string_view tr(uint8_t language, std::string_view key);

// One argument of tr_args in its display form.
class Arg {
 public:
  Arg(std::string_view s) : text_(s) {}
  Arg(const char* s) : text_(s ? s : "") {}
  Arg(const std::string& s) : text_(s) {}
  Arg(int v) : text_(std::to_string(v)) {}
  Arg(long v) : text_(std::to_string(v)) {}
  Arg(long long v) : text_(std::to_string(v)) {}
  Arg(unsigned v) : text_(std::to_string(v)) {}
  Arg(unsigned long v) : text_(std::to_string(v)) {}
  Arg(unsigned long long v) : text_(std::to_string(v)) {}
  Arg(double v);  // shortest text that reads back to the same value
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The key's text with each "{}" replaced in order by the next argument; placeholders without an argument
// disappear and extra arguments are ignored.
std::string tr_args(uint8_t language, std::string_view key, std::initializer_list<Arg> args);
std::string fill_placeholders(std::string_view text, std::span<const Arg> args);

// The interface language before the settings are known, from the locale variables.
uint8_t system_language();
// The language a locale name gives: Spanish when it begins with "es" (any case), else English.
uint8_t language_from_name(std::optional<std::string_view> name);

// Number of entries in the table.
size_t table_size();

}  // namespace i18n

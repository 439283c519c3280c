#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "kit/i18n.h"
#include "test_support.h"
#include "kit/ui_texts_table.h"

using i18n::ENGLISH;
using i18n::SPANISH;

TEST(UiTexts, LookupInBothLanguages) {
  EXPECT_EQ(i18n::tr(ENGLISH, "app.untitled"), "Untitled");
  EXPECT_EQ(i18n::tr(SPANISH, "app.untitled"), "Sin título");
  EXPECT_EQ(i18n::tr(ENGLISH, "op.failed"), "The operation couldn\u2019t be completed; the document is as it was.");
  EXPECT_EQ(i18n::tr(SPANISH, "busy.cancel"), "Detener");
  for (uint8_t lang : {SPANISH, ENGLISH}) {
    EXPECT_EQ(i18n::tr(lang, "no.such.key"), "?");
    EXPECT_EQ(i18n::tr_args(lang, "no.such.key", {"a", 1}), "?");
  }
  // Borrowed texts end in NUL, as the interface hands them on as C strings.
  auto t = i18n::tr(ENGLISH, "app.name");
  EXPECT_EQ(t.data()[t.size()], '\0');
}

TEST(UiTexts, PlaceholdersAreFilledInOrder) {
  // Missing arguments leave their placeholder empty; extra arguments are ignored.
  EXPECT_EQ(i18n::tr_args(ENGLISH, "err.file", {"photo.jpg"}), "\u201cphoto.jpg\u201d: ");
  EXPECT_EQ(i18n::tr_args(ENGLISH, "recovery.more", {3, 4}), "and 3 more");
  EXPECT_EQ(i18n::tr_args(SPANISH, "size.print", {"20", "30", "cm", 300}), "Tamaño impreso: 20 × 30 cm a 300 ppp");
  EXPECT_EQ(i18n::tr_args(ENGLISH, "app.start.failed", {"no device"}),
            "Kestrava couldn't open its window: the graphics card didn't respond. Updating its driver usually fixes "
            "this.\n\n(no device)");
  // Only the exact pair is a placeholder.
  const i18n::Arg args[] = {"x", 2.5};
  EXPECT_EQ(i18n::fill_placeholders("{ } {0} {}{}}", args), "{ } {0} x2.5}");
}

TEST(UiTexts, EveryRowHasKeyAndMatchingPlaceholders) {
  ASSERT_GT(i18n::table_size(), 0u);
  auto count = [](std::string_view s) {
    size_t n = 0;
    for (size_t p = s.find("{}"); p != std::string_view::npos; p = s.find("{}", p + 2)) ++n;
    return n;
  };
  for (size_t i = 0; i < i18n::UI_TEXTS_COUNT; ++i) {
    const auto& row = i18n::UI_TEXTS[i];
    EXPECT_EQ(count(row.es), count(row.en)) << row.key;
    EXPECT_EQ(i18n::tr(ENGLISH, row.key), row.en) << row.key;  // keys are unique: each finds its own row
  }
}

TEST(UiTexts, LanguageFromLocaleNames) {
  struct Case {
    std::optional<std::string_view> name;
    uint8_t lang;
  };
  const Case cases[] = {{"es-ES", SPANISH}, {"ES-mx", SPANISH}, {"es_AR.UTF-8", SPANISH}, {"ca-ES", ENGLISH},
                        {"en-US", ENGLISH}, {"e", ENGLISH},        {"", ENGLISH},            {std::nullopt, ENGLISH}};
  for (const Case& c : cases) EXPECT_EQ(i18n::language_from_name(c.name), c.lang) << (c.name ? *c.name : "none");
}

TEST(UiTexts, SystemLanguageReadsTheLocaleVariablesInOrder) {
  struct Case {
    std::optional<std::string> language, lc_all, lc_messages, lang;
    uint8_t expected;
  };
  const Case cases[] = {
      {"es_ES:en_US", "en_US.UTF-8", std::nullopt, std::nullopt, SPANISH},  // LANGUAGE's first entry
      {"en_GB:es", std::nullopt, std::nullopt, "es_ES.UTF-8", ENGLISH},
      {"", "es_MX.UTF-8", "en_US", "en_US", SPANISH},  // empty values are skipped
      {std::nullopt, std::nullopt, "ES_es", "en_US", SPANISH},
      {std::nullopt, std::nullopt, std::nullopt, "es_CL.UTF-8", SPANISH},
      {std::nullopt, std::nullopt, std::nullopt, "C", ENGLISH},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, ENGLISH},
  };
  for (const Case& c : cases) {
    EnvGuard env;
    env.set("LANGUAGE", c.language);
    env.set("LC_ALL", c.lc_all);
    env.set("LC_MESSAGES", c.lc_messages);
    env.set("LANG", c.lang);
    EXPECT_EQ(i18n::system_language(), c.expected);
  }
}

namespace {

// The string literals of a C++ source outside comments and preprocessor lines, each with its line.
std::vector<std::pair<std::string, int>> literals_of(const std::string& src) {
  std::vector<std::pair<std::string, int>> out;
  int line = 1;
  bool line_start = true;
  for (size_t i = 0; i < src.size(); ++i) {
    const char c = src[i];
    if (c == '\n') {
      ++line;
      line_start = true;
      continue;
    }
    if (line_start && c == '#') {
      while (i + 1 < src.size() && src[i + 1] != '\n') ++i;
      continue;
    }
    if (c != ' ' && c != '\t') line_start = false;
    if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
      while (i + 1 < src.size() && src[i + 1] != '\n') ++i;
    } else if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
      const size_t end = src.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? src.size() : end + 1;
      for (; i < stop; ++i) line += src[i] == '\n';
    } else if (c == '\'') {
      // A character literal, or a digit separator; either way what follows is code.
      if (i + 2 < src.size() && src[i + 1] == '\\') i += 2;
      else if (i + 2 < src.size() && src[i + 2] == '\'') i += 2;
    } else if (c == '"') {
      std::string text;
      for (++i; i < src.size() && src[i] != '"' && src[i] != '\n'; ++i) {
        if (src[i] == '\\' && i + 1 < src.size()) ++i;
        text += src[i];
      }
      out.emplace_back(std::move(text), line);
    }
  }
  return out;
}

}  // namespace

// A key the program names but the table lacks shows "?" to the user: every literal of the sources that reads as
// a key of one of the table's families must be in the table. File names that look like keys are not texts.
TEST(UiTexts, EveryKeyTheProgramNamesIsInTheTable) {
  namespace fs = std::filesystem;
  std::set<std::string> keys, families;
  for (size_t i = 0; i < i18n::UI_TEXTS_COUNT; ++i) {
    const std::string key = i18n::UI_TEXTS[i].key;
    keys.insert(key);
    families.insert(key.substr(0, key.find('.')));
  }
  const std::regex key_shape("[a-z][a-z0-9_]*(\\.[a-z0-9_-]+)+");
  const std::set<std::string> file_endings{"ron", "h", "dng", "psd", "json", "tsv", "txt", "png", "jpg", "tif"};
  const fs::path root = fs::path(KESTRAVA_APP_TESTS) / ".." / "..";
  size_t files = 0, named = 0;
  std::vector<std::string> missing;
  for (const char* folder : {"editor-app/src", "editor-core/src"}) {
    ASSERT_TRUE(fs::is_directory(root / folder)) << root / folder;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      ++files;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      for (const auto& [literal, line] : literals_of(text.str())) {
        if (!std::regex_match(literal, key_shape)) continue;
        if (!families.count(literal.substr(0, literal.find('.')))) continue;
        if (file_endings.count(literal.substr(literal.rfind('.') + 1))) continue;
        ++named;
        if (!keys.count(literal))
          missing.push_back(fs::relative(entry.path(), root).string() + ":" + std::to_string(line) + " " + literal);
      }
    }
  }
  EXPECT_GT(files, 100u);
  EXPECT_GT(named, 1000u) << "the sources were not read as the program's";
  for (const std::string& m : missing) ADD_FAILURE() << m << " is not in the interface text table";
}

// One spelling throughout each language: the English texts write "color" (the other texts' and the commands'
// American spelling), never "colour", and the Spanish ones write "píxel" and "píxeles" with their accent.
TEST(UiTexts, EachLanguageSpellsItsWordsOneWay) {
  const std::regex british("\\b[Cc]olour");
  const std::regex unaccented("\\b[Pp]ixel(es)?\\b");
  for (size_t i = 0; i < i18n::UI_TEXTS_COUNT; ++i) {
    const auto& row = i18n::UI_TEXTS[i];
    EXPECT_FALSE(std::regex_search(row.en, british)) << row.key << ": " << row.en;
    EXPECT_FALSE(std::regex_search(row.es, unaccented)) << row.key << ": " << row.es;
  }
}

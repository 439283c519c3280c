#include <gtest/gtest.h>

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

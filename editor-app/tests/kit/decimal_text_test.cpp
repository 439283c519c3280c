// Value texts made for English put into the interface language: only a point between two digits is a decimal
// point; an ellipsis, a closing full stop or a point next to a letter stays.
#include <gtest/gtest.h>

#include "kit/decimal_text.h"
#include "kit/i18n.h"

namespace {

TEST(DecimalsInLanguage, OnlyPointsBetweenDigitsBecomeCommasInSpanish) {
  struct Case {
    const char* text;
    const char* spanish;
  };
  const Case cases[] = {
      {"+0.50 EV", "+0,50 EV"},
      {"\xe2\x88\x92" "1.25 EV", "\xe2\x88\x92" "1,25 EV"},
      {"1.0 px", "1,0 px"},
      {"0.5 \xc2\xb7 2.25", "0,5 \xc2\xb7 2,25"},
      {"5500 K", "5500 K"},
      {"Auto...", "Auto..."},
      {"v1.", "v1."},
      {".5", ".5"},
      {"2.", "2."},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decimals_in_language(c.text, i18n::SPANISH), c.spanish) << c.text;
    EXPECT_EQ(decimals_in_language(c.text, i18n::ENGLISH), c.text) << c.text;
  }
}

}  // namespace

#include <gtest/gtest.h>

#include "base/settings_text.h"

// Lead bytes F5..FF start no character: they used to pass as three-byte leads.
TEST(SettingsTextUtf8, InvalidLeadBytesAreRefused) {
  for (int b = 0xF5; b <= 0xFF; ++b) {
    const std::string s = std::string(1, static_cast<char>(b)) + "\x80\x80";
    EXPECT_FALSE(settings_text::valid_utf8(s)) << std::hex << b;
    size_t pos = 0;
    EXPECT_EQ(settings_text::next_char(s, pos), U'\uFFFD');
    EXPECT_EQ(pos, 1u);
  }
  EXPECT_TRUE(settings_text::valid_utf8("a\xC3\xB1\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD"));
  EXPECT_FALSE(settings_text::valid_utf8("\xC0\xAF"));
  EXPECT_FALSE(settings_text::valid_utf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(settings_text::valid_utf8("\xF4\x90\x80\x80"));  // past U+10FFFF
}

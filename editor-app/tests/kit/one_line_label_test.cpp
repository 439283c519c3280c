/*
 * Runs a table of byte strings through kit::one_line_label, compares each result with the exact
 * UTF-8 wanted, then checks that no CR, LF or NUL is left in it.
 */
#include "kit/one_line_label.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

TEST(OneLineLabel, BreaksAndControlsBecomeVisibleMarks) {
  // These are U+23CE and U+FFFD in UTF-8. Malformed input gets one `bad` per byte, so the two
  // bytes left of a cut sequence want two.
  const std::string br = "\xe2\x8f\x8e", bad = "\xef\xbf\xbd";
  const struct {
    std::string in, want;
  } cases[] = {
      {"photo.jpg", "photo.jpg"},
      {"\xe5\x86\x99\xe7\x9c\x9f.jpg", "\xe5\x86\x99\xe7\x9c\x9f.jpg"},  // 写真: other scripts are kept
      {"a\nb.jpg", "a" + br + "b.jpg"},
      {"a\r\nb", "a" + br + "b"},  // one break, one mark
      {"a\n\nb", "a" + br + br + "b"},
      {"a\rb\n", "a" + br + "b" + br},
      {"a\xc2\x85" "b\xe2\x80\xa8" "c\xe2\x80\xa9", "a" + br + "b" + br + "c" + br},  // NEL, line and paragraph
      {"a\tb\x1b" "c\x7f", "a" + bad + "b" + bad + "c" + bad},
      {"a\0b"s, "a" + bad + "b"},
      {"x\xc2\x9b" "y", "x" + bad + "y"},                              // a C1 control
      {"gpj\xe2\x80\xae" "exe", "gpj" + bad + "exe"},                  // right-to-left override
      {"bad\xff\xfe", "bad" + bad + bad},                              // not UTF-8
      {"cut\xe5\x86", "cut" + bad + bad},                              // a sequence cut short
      {"\xc0\xaf\xed\xa0\x80", bad + bad + bad + bad + bad},           // overlong, surrogate
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string got = kit::one_line_label(c.in);
    EXPECT_EQ(got, c.want) << c.in;
    // The s suffix makes this a std::string, so + appends NUL to the set; on a bare literal it
    // would be pointer arithmetic.
    EXPECT_EQ(got.find_first_of("\r\n"s + '\0'), std::string::npos);
  }
}

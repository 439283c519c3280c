// Signed value texts: an explicit sign except for zero.
#include "kit/signed_value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

TEST(SignedValueText, SignsDecimalsAndZero) {
  struct Case {
    double value;
    uint16_t decimals;
    const char* expect;
  };
  // The sign follows the value, not the rounded digits: -0.004 at two decimals keeps its minus,
  // while zero of either sign has none.
  const Case cases[] = {
      {0.5, 2, "+0.50"}, {-2, 0, "-2"}, {0, 1, "0.0"}, {-0.0, 2, "0.00"}, {1.25, 0, "+1"}, {-0.004, 2, "-0.00"},
      {std::numeric_limits<double>::infinity(), 1, "+inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(signed_value_text(c.value, c.decimals), c.expect) << c.value;
  // Dropping the first character leaves the sign of NaN open; one character must still precede
  // "nan".
  EXPECT_EQ(signed_value_text(std::nan(""), 1).substr(1), "nan");
  EXPECT_EQ(signed_value_text(1.0, 600).size(), 603u);  // "+1." and 600 zeros
  EXPECT_EQ(signed_value_text(-0.0, 600), "0." + std::string(600, '0'));
}

/*
 * Drives toast::push and toast::expire on a plain vector with times given by hand, so the results
 * need no clock. A plain toast lasts 3.5 s from its latest push and an error 7 s.
 */
#include <gtest/gtest.h>

#include "kit/toasts.h"

namespace {
std::vector<std::string> texts(const std::vector<Toast>& ts) {
  std::vector<std::string> out;
  for (const Toast& t : ts) out.push_back(t.text);
  return out;
}
}  // namespace

TEST(Toasts, SameTextRenewsInPlace) {
  std::vector<Toast> ts;
  toast::push(ts, 10.0, "saved", false);
  toast::push(ts, 11.0, "other", false);
  toast::push(ts, 12.0, "saved", false);
  // Renewal keeps the place, so the order is not that of expiry: "saved" now ends at 15.5, after
  // "other" at 14.5.
  ASSERT_EQ(texts(ts), (std::vector<std::string>{"saved", "other"}));
  EXPECT_EQ(ts[0].expires_at, 15.5);  // measured from the second push

  // An error push of a non-error text gives it 7 s but keeps its grey frame.
  toast::push(ts, 13.0, "other", true);
  EXPECT_EQ(ts[1].expires_at, 20.0);
  EXPECT_FALSE(ts[1].error);
}

TEST(Toasts, AtMostThreeTheOldestLeavingFirst) {
  std::vector<Toast> ts;
  toast::push(ts, 0.0, "a", false);
  toast::push(ts, 0.1, "b", true);
  toast::push(ts, 0.2, "c", false);
  toast::push(ts, 0.3, "d", false);
  // The fourth push drops "a" at 0.3, long before its own expiry at 3.5.
  EXPECT_EQ(texts(ts), (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_EQ(ts[0].expires_at, 7.1);
  EXPECT_TRUE(ts[0].error);
}

TEST(Toasts, ExpireAtTheExpiryInstant) {
  std::vector<Toast> ts;
  toast::push(ts, 10.0, "info", false);
  toast::push(ts, 10.0, "error", true);
  toast::expire(ts, 13.4999);
  EXPECT_EQ(ts.size(), 2u);
  // 10.0 + 3.5 is exactly 13.5, and a toast is already gone at that instant.
  toast::expire(ts, 13.5);
  EXPECT_EQ(texts(ts), (std::vector<std::string>{"error"}));
  toast::expire(ts, 17.0);
  EXPECT_TRUE(ts.empty());
}

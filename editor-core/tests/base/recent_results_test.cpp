#include "base/recent_results.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

TEST(RecentResults, KeepsTheNewestUpToTheLimitAndFindsByKeyAndFit) {
  RecentResults<std::string> r(3);
  r.keep(1, "a");
  r.keep(2, "b");
  r.keep(3, "c");
  r.keep(4, "d");  // pushes out the oldest, 1
  EXPECT_EQ(r.size(), 3u);
  EXPECT_FALSE(r.find(1));
  EXPECT_EQ(r.find(4), "d");
  EXPECT_EQ(r.find(2), "b");
  // The same key kept twice (2 goes now): the newer value answers first; a value the fit refuses is passed over.
  r.keep(3, "c2");
  EXPECT_FALSE(r.find(2));
  EXPECT_EQ(r.find(3), "c2");
  EXPECT_EQ(r.find(3, [](const std::string& v) { return v == "c"; }), "c");
  EXPECT_FALSE(r.find(3, [](const std::string& v) { return v == "x"; }));
  r.clear();
  EXPECT_EQ(r.size(), 0u);
  EXPECT_FALSE(r.find(4));
}

TEST(RecentResults, KeepFirstAnswersWithWhatAnotherCallerKeptMeanwhile) {
  RecentResults<std::shared_ptr<int>> r(2);
  const auto first = std::make_shared<int>(1);
  EXPECT_EQ(r.keep_first(7, first), first);
  const auto second = std::make_shared<int>(2);
  EXPECT_EQ(r.keep_first(7, second), first) << "one copy is kept and returned to both";
  EXPECT_EQ(r.size(), 1u);
  EXPECT_EQ(second.use_count(), 1) << "the later copy is not kept";
}

TEST(RecentResults, ValuesAreReleasedOutsideTheLock) {
  // A value whose release looks into the same cache, as a device image's release may reach back into its owner:
  // released under the lock, this would deadlock.
  RecentResults<std::shared_ptr<std::function<void()>>> r(1);
  int looked = 0;
  const auto looks_in = [&] {
    return std::shared_ptr<std::function<void()>>(new std::function<void()>, [&](std::function<void()>* f) {
      looked += static_cast<int>(r.size() + 1);
      delete f;
    });
  };
  r.keep(1, looks_in());
  r.keep(2, looks_in());  // pushes the first out
  EXPECT_EQ(looked, 1 + 1);
  r.clear();
  EXPECT_EQ(looked, 2 + 1);
}

}  // namespace

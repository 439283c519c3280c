#include "base/callable.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

int twice(int x) { return 2 * x; }

TEST(Callable, EmptyFromNothingNullAndEmptyWrappers) {
  int (*null_fn)(int) = nullptr;
  const Callable<int(int)> cases[] = {Callable<int(int)>{}, Callable<int(int)>{nullptr}, Callable<int(int)>{null_fn},
                                      Callable<int(int)>{std::function<int(int)>{}}};
  for (const auto& c : cases) {
    EXPECT_FALSE(c);
    EXPECT_TRUE(c == nullptr);
  }
  EXPECT_TRUE(Callable<int(int)>{&twice});
  EXPECT_TRUE(Callable<int(int)>{std::function<int(int)>(twice)});
  // A captureless lambda converts to a function pointer and so to true: it is held, not tested.
  EXPECT_TRUE(Callable<int(int)>{[](int x) { return x; }});
}

TEST(Callable, CallsFunctionsLambdasAndWrappers) {
  EXPECT_EQ(Callable<int(int)>{twice}(4), 8);
  EXPECT_EQ(Callable<int(int)>{std::function<int(int)>(twice)}(5), 10);
  const int add = 3;
  EXPECT_EQ((Callable<int(int)>{[add](int x) { return x + add; }}(1)), 4);
  // A void callable drops the result; arguments by reference reach the caller's object.
  std::string s;
  Callable<void(std::string&)> append = [](std::string& t) -> size_t {
    t += "x";
    return t.size();
  };
  append(s);
  append(s);
  EXPECT_EQ(s, "xx");
}

TEST(Callable, CopiesOwnTheirStateAndMovesEmptyTheSource) {
  Callable<int()> count = [n = 0]() mutable { return ++n; };
  EXPECT_EQ(count(), 1);
  Callable<int()> copy = count;
  EXPECT_EQ(copy(), 2);
  EXPECT_EQ(copy(), 3);
  EXPECT_EQ(count(), 2);  // the copy's calls changed only the copy

  Callable<int()> moved = std::move(count);
  EXPECT_FALSE(count);
  EXPECT_EQ(moved(), 3);
  count = moved;  // assigned back after the move
  EXPECT_EQ(count(), 4);
  moved = nullptr;
  EXPECT_FALSE(moved);
  count = count;  // self-assignment keeps the held object
  EXPECT_EQ(count(), 5);
}

TEST(Callable, ReleasesWhatItHoldsOnce) {
  auto held = std::make_shared<int>(7);
  {
    Callable<int()> a = [held] { return *held; };
    Callable<int()> b = a;
    EXPECT_EQ(held.use_count(), 3);
    Callable<int()> c = std::move(b);
    EXPECT_EQ(held.use_count(), 3);
    a = [] { return 0; };
    EXPECT_EQ(held.use_count(), 2);
    EXPECT_EQ(c(), 7);
  }
  EXPECT_EQ(held.use_count(), 1);
}

}  // namespace

// The features' own states in the registry: one object per type, made on first use and kept (and ended) with the
// registry that holds it, each registry its own.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/registry.h"

namespace {

struct Counted {
  static inline int alive = 0;
  int value = 0;
  Counted() { ++alive; }
  Counted(const Counted&) = delete;
  ~Counted() { --alive; }
};
struct Words {
  std::vector<std::string> words;
};

TEST(RegistryStates, OnePerTypeMadeOnFirstUseEndedWithTheRegistry) {
  {
    feature::Registry r;
    EXPECT_EQ(r.find_state<Counted>(), nullptr);
    EXPECT_EQ(Counted::alive, 0);
    Counted& c = r.state<Counted>();
    EXPECT_EQ(Counted::alive, 1);
    c.value = 5;
    r.state<Words>().words.push_back("a");
    // Asked again, after another type and in turns, the same objects come back.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(&r.state<Counted>(), &c);
      EXPECT_EQ(r.state<Words>().words.size(), 1u);
    }
    EXPECT_EQ(r.find_state<Counted>(), &c);
    EXPECT_EQ(Counted::alive, 1);

    // Moved, the states go with the registry and are ended once.
    feature::Registry moved = std::move(r);
    EXPECT_EQ(moved.state<Counted>().value, 5);
    EXPECT_EQ(Counted::alive, 1);
  }
  EXPECT_EQ(Counted::alive, 0);
}

TEST(RegistryStates, EachRegistryHasItsOwn) {
  // The remembered place of a type is shared by every registry: a registry where the type sits elsewhere, or not
  // at all, still finds its own.
  feature::Registry a, b;
  a.state<Words>().words = {"a"};
  b.state<Counted>().value = 1;
  b.state<Words>().words = {"b"};
  EXPECT_EQ(a.state<Words>().words, std::vector<std::string>{"a"});
  EXPECT_EQ(b.state<Words>().words, std::vector<std::string>{"b"});
  EXPECT_EQ(a.find_state<Counted>(), nullptr);
  EXPECT_EQ(a.state<Counted>().value, 0);  // made here, value-initialised
  EXPECT_EQ(b.state<Counted>().value, 1);
}

}  // namespace

/*
 * Checks Document::fold_scan_adjustments, which moves a scan from an adjustment layer into the
 * pixel layer directly beneath it and removes the adjustment layer when it holds no other
 * settings. A table of small layer trees, listed bottom first, drives the first test: each row
 * builds its tree, places scans, sets the active index, folds once, then compares order, scans and
 * focus. The second test covers the visibility that the fold hands on to the pixel layer.
 */
#include <gtest/gtest.h>

#include <functional>

#include "document/document.h"
#include "support/document_fixture.h"

using doc_test::ids;
using doc_test::Node;
using doc_test::tree;

namespace {

// A scan told apart by its base density.
Scan scan_of(float base) {
  Scan s;
  s.base = {base, base, base};
  return s;
}

// Adjustment layers carry the scan inside their adjustments, other layers carry it directly, so
// this must write to the same place scan_base reads. The id has to exist in the document, because
// the pointer is used unchecked.
void give_scan(Document& d, uint64_t id, float base) {
  Layer* l = d.layer_by_id(id);
  if (Adjustments* a = l->adjustments())
    a->scan = scan_of(base);
  else
    l->scan = scan_of(base);
}

// Bases such as 0.25, 0.5 and 0.75 are exact in binary, so the test can compare them without a
// tolerance.
std::optional<float> scan_base(const Layer& l) {
  const std::optional<Scan>& s = l.adjustments() ? l.adjustments()->scan : l.scan;
  return s ? std::optional(s->base[0]) : std::nullopt;
}

struct FoldCase {
  const char* name;
  std::vector<Node> nodes;
  std::function<void(Document&)> setup;
  // An index into the layers before the fold, whereas active_id is an id after it. Removing a
  // layer shifts the indices: in the first row index 2 is layer 3, which ends up at index 1.
  uint64_t active;
  std::vector<uint64_t> order;
  // Per layer id after folding, the scan it holds (its base), if any.
  std::vector<std::pair<uint64_t, std::optional<float>>> scans;
  uint64_t active_id;
};

}  // namespace

TEST(FoldScan, MovesScansDownWhereTheRulesAllow) {
  const std::vector<FoldCase> cases = {
      {"scan-only adjustment over a pixel layer goes",
       {{1, 'p', {}}, {2, 'a', {}}, {3, 'p', {}}},
       [](Document& d) { give_scan(d, 2, 0.5f); },
       2, {1, 3}, {{1, 0.5f}}, 3},
      {"removed active layer hands the focus to the pixel layer below",
       {{1, 'p', {}}, {2, 'a', {}}},
       [](Document& d) { give_scan(d, 2, 0.5f); },
       1, {1}, {{1, 0.5f}}, 1},
      {"other settings keep the adjustment layer, without its scan",
       {{1, 'p', {}}, {2, 'a', {}}},
       [](Document& d) {
         give_scan(d, 2, 0.5f);
         d.layer_by_id(2)->adjustments()->exposure = 1.0f;
       },
       1, {1, 2}, {{1, 0.5f}, {2, std::nullopt}}, 2},
      {"bottom layer keeps its scan",
       {{2, 'a', {}}, {1, 'p', {}}},
       [](Document& d) { give_scan(d, 2, 0.5f); },
       1, {2, 1}, {{2, 0.5f}, {1, std::nullopt}}, 1},
      {"clipped adjustment keeps its scan",
       {{1, 'p', {}}, {2, 'a', {}}},
       [](Document& d) {
         give_scan(d, 2, 0.5f);
         d.layer_by_id(2)->clipped = true;
       },
       1, {1, 2}, {{1, std::nullopt}, {2, 0.5f}}, 2},
      {"pixel layer that already has a scan",
       {{1, 'p', {}}, {2, 'a', {}}},
       [](Document& d) {
         give_scan(d, 1, 0.25f);
         give_scan(d, 2, 0.5f);
       },
       1, {1, 2}, {{1, 0.25f}, {2, 0.5f}}, 2},
      {"over a group",
       {{3, 'p', 1}, {1, 'g', {}}, {2, 'a', {}}},
       [](Document& d) { give_scan(d, 2, 0.5f); },
       2, {3, 1, 2}, {{3, std::nullopt}, {2, 0.5f}}, 2},
      {"in a group over a top-level pixel layer",
       {{4, 'p', {}}, {2, 'a', 1}, {1, 'g', {}}},
       [](Document& d) { give_scan(d, 2, 0.5f); },
       2, {4, 2, 1}, {{4, std::nullopt}, {2, 0.5f}}, 1},
      {"inside one group it folds",
       {{3, 'p', 1}, {2, 'a', 1}, {1, 'g', {}}},
       [](Document& d) { give_scan(d, 2, 0.5f); },
       2, {3, 1}, {{3, 0.5f}}, 1},
      {"two stacked: the lower folds and goes, the upper then sits over a scanned layer",
       {{1, 'p', {}}, {2, 'a', {}}, {3, 'a', {}}},
       [](Document& d) {
         // Once layer 2 has folded, layer 1 holds 0.5, so the 0.75 above it has nowhere to go and
         // layer 3 stays.
         give_scan(d, 2, 0.5f);
         give_scan(d, 3, 0.75f);
       },
       2, {1, 3}, {{1, 0.5f}, {3, 0.75f}}, 3},
      {"two stacked: the lower stays, the upper sits over an adjustment layer",
       {{1, 'p', {}}, {2, 'a', {}}, {3, 'a', {}}},
       [](Document& d) {
         give_scan(d, 2, 0.5f);
         // The contrast keeps layer 2 in the stack after its scan has left, so layer 3 never comes
         // to rest on a pixel layer.
         d.layer_by_id(2)->adjustments()->contrast = 10.0f;
         give_scan(d, 3, 0.75f);
       },
       0, {1, 2, 3}, {{1, 0.5f}, {2, std::nullopt}, {3, 0.75f}}, 1},
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    Document d = tree(c.nodes);
    c.setup(d);
    d.active = c.active;
    d.fold_scan_adjustments();
    EXPECT_EQ(ids(d), c.order);
    for (const auto& [id, base] : c.scans) {
      const Layer* l = d.layer_by_id(id);
      ASSERT_NE(l, nullptr) << id;
      EXPECT_EQ(scan_base(*l), base) << "layer " << id;
    }
    ASSERT_TRUE(d.has_active());
    EXPECT_EQ(d.layers[d.active].id, c.active_id);
  }
}

TEST(FoldScan, ShownFlagFollowsTheAdjustmentsVisibility) {
  for (bool visible : {true, false}) {
    Document d = tree({{1, 'p', {}}, {2, 'a', {}}});
    give_scan(d, 2, 0.5f);
    d.layer_by_id(2)->visible = visible;
    // Starts as the opposite of the expected value, so a fold that leaves the flag alone fails
    // both rounds.
    d.layer_by_id(1)->scan_shown = !visible;
    d.fold_scan_adjustments();
    ASSERT_EQ(d.layers.size(), 1u);
    EXPECT_EQ(d.layers[0].scan_shown, visible);
  }
}

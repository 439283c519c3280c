/*
 * Turns short node lists into layered documents and checks that a document's flat layer list still
 * forms a valid tree. Layers are stored bottom to top and name their parent by id, so a
 * well-formed list gives a group's children before the group itself. The builder accepts whatever
 * order and parents it is handed; the checker is what judges the result, and it stops at the first
 * broken rule with a message naming the layer or group.
 */
#pragma once
// Small documents for the document, history and session tests.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "document/document.h"

namespace doc_test {

// One layer of a described tree: kind 'p' pixels, 'g' group, 'a' adjustment.
struct Node {
  uint64_t id;
  char kind;
  std::optional<uint64_t> parent;
};

// Kinds other than 'g' and 'a' become pixel layers, each filled with the same opaque colour at the
// full document size.
inline Document tree(const std::vector<Node>& nodes, uint64_t w = 8, uint64_t h = 8) {
  Document d;
  d.width = w;
  d.height = h;
  uint64_t max_id = 0;
  for (const Node& n : nodes) {
    Layer l;
    l.id = n.id;
    l.parent = n.parent;
    l.name = std::string(1, 'L');
    l.name.append(std::to_string(n.id));
    if (n.kind == 'g')
      l.kind = Group{};
    else if (n.kind == 'a')
      l.kind = Adjustments{};
    else
      l.kind = RasterRgba16::filled_rgba16(w, h, Rgba16{1000, 2000, 3000, 65535});
    d.layers.push_back(std::move(l));
    max_id = std::max(max_id, n.id);
  }
  // One above the largest id, whatever the order: ids 3, 7, 5 give 8, and an empty list gives 1.
  d.next_id = max_id + 1;
  // The topmost layer is active. The empty case is split off because size() - 1 would wrap around.
  d.active = nodes.empty() ? 0 : nodes.size() - 1;
  return d;
}

inline std::vector<uint64_t> ids(const Document& d) {
  std::vector<uint64_t> out;
  for (const Layer& l : d.layers) out.push_back(l.id);
  return out;
}

// Tree rules: unique ids below next_id; a parent is a group above its child; each group's contents form one
// contiguous run directly below it.
inline ::testing::AssertionResult tree_holds(const Document& d) {
  std::set<uint64_t> seen;
  for (size_t i = 0; i < d.layers.size(); ++i) {
    const Layer& l = d.layers[i];
    if (!seen.insert(l.id).second) return ::testing::AssertionFailure() << "id " << l.id << " twice";
    if (l.id >= d.next_id) return ::testing::AssertionFailure() << "id " << l.id << " not below next_id";
    if (l.parent) {
      auto pi = d.index_of(*l.parent);
      if (!pi) return ::testing::AssertionFailure() << "parent of " << l.id << " missing";
      if (!d.layers[*pi].is_group()) return ::testing::AssertionFailure() << "parent of " << l.id << " not a group";
      if (*pi <= i) return ::testing::AssertionFailure() << "parent of " << l.id << " not above it";
    }
  }
  // Climbs the parent links from layer i, so members of nested groups count as well. The guard
  // bounds the number of steps, so the walk ends whatever the links say.
  auto descends = [&](size_t i, uint64_t gid) {
    std::optional<uint64_t> p = d.layers[i].parent;
    for (size_t guard = 0; p && guard <= d.layers.size(); ++guard) {
      if (*p == gid) return true;
      auto pi = d.index_of(*p);
      if (!pi) return false;
      p = d.layers[*pi].parent;
    }
    return false;
  };
  for (size_t g = 0; g < d.layers.size(); ++g) {
    if (!d.layers[g].is_group()) continue;
    // The run [s, g) must hold exactly the descendants of g. A stranger inside it fails, and so
    // does a descendant outside it.
    size_t s = Document::group_start(d.layers, d.layers.size(), g);
    for (size_t i = 0; i < d.layers.size(); ++i) {
      bool inside = i >= s && i < g;
      if (inside != descends(i, d.layers[g].id))
        return ::testing::AssertionFailure() << "group " << d.layers[g].id << " not contiguous at index " << i;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace doc_test

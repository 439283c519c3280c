#pragma once
// The flow graph of one quick-selection window: one node per pixel, edges to the eight neighbours, and the
// two-tree augmenting-path maximum flow that splits it into the pixels reached from the source and the rest.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class GridGraph {
 public:
  // Slot k of a node is its neighbour at (DX[k], DY[k]); the reverse edge of slot k is slot 7 - k.
  static constexpr int DX[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
  static constexpr int DY[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
  static constexpr uint8_t PARENT_TERMINAL = 254;
  static constexpr uint8_t PARENT_NONE = 255;
  static constexpr uint8_t FREE = 0, SOURCE = 1, SINK = 2;

  // A w x h window with every capacity 0.
  GridGraph(uint32_t w, uint32_t h);

  uint32_t width() const { return w_; }
  uint32_t height() const { return h_; }
  uint32_t nodes() const { return w_ * h_; }
  bool has_neighbour(uint32_t node, int slot) const { return (mask_[node] >> slot) & 1u; }
  uint32_t neighbour(uint32_t node, int slot) const { return node + offset_[slot]; }

  // Residual capacity of the edge from a node to its neighbour in a slot.
  float& cap(uint32_t node, int slot) { return cap_[static_cast<size_t>(node) * 8 + slot]; }
  float cap(uint32_t node, int slot) const { return cap_[static_cast<size_t>(node) * 8 + slot]; }
  // > 0 ties the node to the source, < 0 to the sink, 0 leaves it free.
  float& terminal(uint32_t node) { return term_[node]; }

  // Runs the maximum flow once; afterwards `tree` tells each node's side.
  void max_flow();
  uint8_t tree(uint32_t node) const { return tree_[node]; }

 private:
  bool augment(uint32_t s, uint32_t t, int e);
  void adopt(uint32_t o);
  void make_orphan(uint32_t node);

  uint32_t w_, h_;
  int32_t offset_[8];
  std::vector<uint8_t> mask_;
  std::vector<float> cap_;
  std::vector<float> term_;
  std::vector<uint8_t> tree_;
  std::vector<uint8_t> parent_;
  std::vector<uint32_t> stamp_;
  std::vector<uint32_t> dist_;
  std::vector<uint8_t> active_;
  std::deque<uint32_t> active_queue_;
  std::deque<uint32_t> orphans_;
  uint32_t time_ = 0;
};

/*
 * Splits a pixel grid into a source side and a sink side by growing a search tree from each
 * terminal and pushing flow where the two meet. max_flow grows the trees from a queue of active
 * nodes; on contact, augment pushes the path's bottleneck and cuts saturated links, then adopt
 * reattaches or frees the orphans before growth resumes. Capacities and terminals must be set
 * before max_flow, which consumes them in place as residuals.
 */
#include "selection/graph_cut.h"

#include <algorithm>
#include <cassert>
#include <limits>

GridGraph::GridGraph(uint32_t w, uint32_t h) : w_(w), h_(h) {
  const size_t n = static_cast<size_t>(w) * h;
  // With w = 10, slot 0 is node - 11 and slot 7 is node + 11. The offsets know nothing of borders,
  // so a slot may be followed only when its mask_ bit is set.
  for (int k = 0; k < 8; ++k) offset_[k] = DY[k] * static_cast<int32_t>(w) + DX[k];
  mask_.assign(n, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t m = 0;
      for (int k = 0; k < 8; ++k) {
        const int64_t nx = static_cast<int64_t>(x) + DX[k], ny = static_cast<int64_t>(y) + DY[k];
        if (nx >= 0 && ny >= 0 && nx < w && ny < h) m |= static_cast<uint8_t>(1u << k);
      }
      mask_[static_cast<size_t>(y) * w + x] = m;
    }
  cap_.assign(n * 8, 0.0f);
  term_.assign(n, 0.0f);
  tree_.assign(n, FREE);
  parent_.assign(n, PARENT_NONE);
  stamp_.assign(n, 0);
  dist_.assign(n, 0);
  active_.assign(n, 0);
}

void GridGraph::make_orphan(uint32_t node) {
  parent_[node] = PARENT_NONE;
  orphans_.push_back(node);
}

bool GridGraph::augment(uint32_t s, uint32_t t, int e) {
  // The joining edge always exists: t was reached from s through slot e.
  if (!has_neighbour(s, e) || neighbour(s, e) != t) {
    assert(!"edge inside the grid");
    return false;
  }
  // Finds the bottleneck. In the source tree flow runs from parent to child, so the parent's slot
  // 7 - ps counts; in the sink tree it runs from child to parent, so the child's own slot ps does.
  float f = cap(s, e);
  uint32_t v = s;
  while (parent_[v] != PARENT_TERMINAL) {
    const int ps = parent_[v];
    const uint32_t u = neighbour(v, ps);
    f = std::min(f, cap(u, 7 - ps));
    v = u;
  }
  f = std::min(f, term_[v]);
  v = t;
  while (parent_[v] != PARENT_TERMINAL) {
    const int ps = parent_[v];
    f = std::min(f, cap(v, ps));
    v = neighbour(v, ps);
  }
  f = std::min(f, -term_[v]);

  cap(s, e) -= f;
  cap(t, 7 - e) += f;
  v = s;
  while (parent_[v] != PARENT_TERMINAL) {
    const int ps = parent_[v];
    const uint32_t u = neighbour(v, ps);
    cap(u, 7 - ps) -= f;
    cap(v, ps) += f;
    // u was read beforehand because make_orphan wipes parent_[v], which the walk needs to
    // continue.
    if (cap(u, 7 - ps) <= 0.0f) make_orphan(v);
    v = u;
  }
  term_[v] -= f;
  if (term_[v] <= 0.0f) make_orphan(v);
  v = t;
  while (parent_[v] != PARENT_TERMINAL) {
    const int ps = parent_[v];
    const uint32_t u = neighbour(v, ps);
    cap(v, ps) -= f;
    cap(u, 7 - ps) += f;
    if (cap(v, ps) <= 0.0f) make_orphan(v);
    v = u;
  }
  term_[v] += f;
  if (term_[v] >= 0.0f) make_orphan(v);
  return true;
}

void GridGraph::adopt(uint32_t o) {
  const uint8_t t = tree_[o];
  int best_slot = -1;
  uint32_t best = std::numeric_limits<uint32_t>::max();
  for (int k = 0; k < 8; ++k) {
    if (!has_neighbour(o, k)) continue;
    const uint32_t q = neighbour(o, k);
    if (tree_[q] != t) continue;
    const float towards = t == SOURCE ? cap(q, 7 - k) : cap(o, k);
    if (!(towards > 0.0f)) continue;
    // Does q still hang from a terminal? Count the steps up to one, or to a node already known this round.
    uint32_t d = 0;
    uint32_t v = q;
    bool valid = false;
    for (;;) {
      // A node stamped with the current time_ is already known to reach a terminal, so its stored
      // distance ends the walk early.
      if (stamp_[v] == time_) {
        d += dist_[v];
        valid = true;
        break;
      }
      const uint8_t p = parent_[v];
      ++d;
      if (p == PARENT_TERMINAL) {
        stamp_[v] = time_;
        dist_[v] = 1;
        valid = true;
        break;
      }
      if (p == PARENT_NONE) break;
      v = neighbour(v, p);
    }
    if (!valid) continue;
    if (d < best) {
      best = d;
      best_slot = k;
    }
    // Stamps the walked path for later checks: if q hangs two links below the node tied to the
    // terminal, d is 3, so q gets 3, the next node 2, and the loop stops at the last, already
    // stamped 1.
    for (v = q; stamp_[v] != time_; v = neighbour(v, parent_[v])) {
      stamp_[v] = time_;
      dist_[v] = d;
      d = d > 0 ? d - 1 : 0;
    }
  }
  if (best_slot >= 0) {
    parent_[o] = static_cast<uint8_t>(best_slot);
    stamp_[o] = time_;
    dist_[o] = best + 1;
    return;
  }
  // No parent was found: neighbours with capacity towards o are queued so that they can claim it
  // again, and its children become orphans in turn.
  for (int k = 0; k < 8; ++k) {
    if (!has_neighbour(o, k)) continue;
    const uint32_t q = neighbour(o, k);
    if (tree_[q] != t) continue;
    const float towards = t == SOURCE ? cap(q, 7 - k) : cap(o, k);
    if (towards > 0.0f && !active_[q]) {
      active_[q] = 1;
      active_queue_.push_back(q);
    }
    const uint8_t p = parent_[q];
    if (p < 8 && neighbour(q, p) == o) make_orphan(q);
  }
  tree_[o] = FREE;
}

void GridGraph::max_flow() {
  const uint32_t n = nodes();
  for (uint32_t i = 0; i < n; ++i) {
    // Zero and NaN terminals seed no tree.
    if (term_[i] == 0.0f || !(term_[i] == term_[i])) continue;
    tree_[i] = term_[i] > 0.0f ? SOURCE : SINK;
    parent_[i] = PARENT_TERMINAL;
    stamp_[i] = 0;
    dist_[i] = 1;
    active_[i] = 1;
    active_queue_.push_back(i);
  }
  while (!active_queue_.empty()) {
    const uint32_t p = active_queue_.front();
    active_queue_.pop_front();
    active_[p] = 0;
    if (tree_[p] == FREE) continue;
    for (int k = 0; k < 8; ++k) {
      if (!has_neighbour(p, k)) continue;
      const uint32_t q = neighbour(p, k);
      const float res = tree_[p] == SOURCE ? cap(p, k) : cap(q, 7 - k);
      if (!(res > 0.0f)) continue;
      if (tree_[q] == FREE) {
        tree_[q] = tree_[p];
        parent_[q] = static_cast<uint8_t>(7 - k);
        stamp_[q] = stamp_[p];
        dist_[q] = dist_[p] + 1;
        if (!active_[q]) {
          active_[q] = 1;
          active_queue_.push_back(q);
        }
      } else if (tree_[q] != tree_[p]) {
        // p returns to the front because the scan stops at the first contact and its slots must be
        // looked at again after the repair. The new time_ voids earlier stamps, since links may
        // now be cut.
        active_queue_.push_front(p);
        active_[p] = 1;
        ++time_;
        const bool from_source = tree_[p] == SOURCE;
        if (!augment(from_source ? p : q, from_source ? q : p, from_source ? k : 7 - k)) {
          active_queue_.clear();
          orphans_.clear();
          return;
        }
        while (!orphans_.empty()) {
          const uint32_t o = orphans_.front();
          orphans_.pop_front();
          adopt(o);
        }
        break;
      } else if (stamp_[q] <= stamp_[p] && dist_[q] > dist_[p]) {
        parent_[q] = static_cast<uint8_t>(7 - k);
        stamp_[q] = stamp_[p];
        dist_[q] = dist_[p] + 1;
      }
    }
  }
}

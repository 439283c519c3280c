// The grid graph's maximum flow: its source tree is a minimum cut, checked against a plain augmenting-path
// reference on random windows, and the small cases whose side is known by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <random>
#include <vector>

#include "selection/graph_cut.h"

namespace {

struct Capacities {
  uint32_t w, h;
  std::vector<double> edge;  // node * 8 + slot
  std::vector<double> term;
};

// Maximum flow by shortest augmenting paths over a super source and sink, in doubles.
double reference_max_flow(const Capacities& c) {
  const uint32_t n = c.w * c.h, src = n, snk = n + 1;
  std::vector<std::vector<double>> r(n + 2, std::vector<double>(n + 2, 0.0));
  for (uint32_t i = 0; i < n; ++i) {
    const int x = static_cast<int>(i % c.w), y = static_cast<int>(i / c.w);
    for (int k = 0; k < 8; ++k) {
      const int nx = x + GridGraph::DX[k], ny = y + GridGraph::DY[k];
      if (nx < 0 || ny < 0 || nx >= static_cast<int>(c.w) || ny >= static_cast<int>(c.h)) continue;
      r[i][static_cast<uint32_t>(ny) * c.w + static_cast<uint32_t>(nx)] += c.edge[i * 8 + k];
    }
    if (c.term[i] > 0) r[src][i] += c.term[i];
    if (c.term[i] < 0) r[i][snk] += -c.term[i];
  }
  double flow = 0;
  for (;;) {
    std::vector<int> prev(n + 2, -1);
    std::queue<uint32_t> q;
    q.push(src);
    prev[src] = static_cast<int>(src);
    while (!q.empty() && prev[snk] < 0) {
      const uint32_t u = q.front();
      q.pop();
      for (uint32_t v = 0; v < n + 2; ++v)
        if (prev[v] < 0 && r[u][v] > 1e-12) {
          prev[v] = static_cast<int>(u);
          q.push(v);
        }
    }
    if (prev[snk] < 0) return flow;
    double f = std::numeric_limits<double>::infinity();
    for (uint32_t v = snk; v != src; v = static_cast<uint32_t>(prev[v])) f = std::min(f, r[prev[v]][v]);
    for (uint32_t v = snk; v != src; v = static_cast<uint32_t>(prev[v])) {
      r[prev[v]][v] -= f;
      r[v][prev[v]] += f;
    }
    flow += f;
  }
}

GridGraph graph_of(const Capacities& c) {
  GridGraph g(c.w, c.h);
  for (uint32_t i = 0; i < g.nodes(); ++i) {
    for (int k = 0; k < 8; ++k)
      if (g.has_neighbour(i, k)) g.cap(i, k) = static_cast<float>(c.edge[i * 8 + k]);
    g.terminal(i) = static_cast<float>(c.term[i]);
  }
  return g;
}

// Capacity of the cut between the source-tree nodes and the rest, from the original capacities.
double cut_value(const Capacities& c, const GridGraph& g) {
  double v = 0;
  for (uint32_t i = 0; i < g.nodes(); ++i) {
    const bool s = g.tree(i) == GridGraph::SOURCE;
    if (s && c.term[i] < 0) v += -c.term[i];
    if (!s && c.term[i] > 0) v += c.term[i];
    if (!s) continue;
    for (int k = 0; k < 8; ++k)
      if (g.has_neighbour(i, k) && g.tree(g.neighbour(i, k)) != GridGraph::SOURCE) v += c.edge[i * 8 + k];
  }
  return v;
}

}  // namespace

TEST(GraphCut, SourceTreeIsAMinimumCutOfRandomWindows) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int round = 0; round < 60; ++round) {
    const uint32_t w = 2 + rng() % 7, h = 1 + rng() % 6;
    Capacities c{w, h, std::vector<double>(w * h * 8, 0.0), std::vector<double>(w * h, 0.0)};
    // Symmetric pair weights as quick selection sets them, some asymmetric residuals, sparse terminals.
    for (uint32_t i = 0; i < w * h; ++i) {
      for (int k = 0; k < 8; ++k) c.edge[i * 8 + k] = round % 3 == 0 ? unit(rng) : std::round(unit(rng) * 8) / 4;
      const float t = unit(rng);
      c.term[i] = t < 0.2f ? std::round(unit(rng) * 16) / 4 : t > 0.8f ? -std::round(unit(rng) * 16) / 4 : 0.0;
    }
    if (round % 4 == 1) {  // the tool's "infinite" links
      c.term[0] = 1e9;
      c.term[w * h - 1] = -1e9;
    }
    GridGraph g = graph_of(c);
    g.max_flow();
    const double want = reference_max_flow(c);
    EXPECT_NEAR(cut_value(c, g), want, 1e-3 * std::max(1.0, want)) << "round " << round << " " << w << "x" << h;
    // An "infinite" source link never ends on the sink side.
    if (round % 4 == 1) {
      EXPECT_EQ(g.tree(0), GridGraph::SOURCE);
    }
  }
}

TEST(GraphCut, SmallWindowsSplitWhereTheCutIsCheapest) {
  // A row of five: source at the left end, sink at the right; the weakest edge is between nodes 2 and 3.
  GridGraph g(5, 1);
  const float weights[4] = {3.0f, 2.0f, 0.5f, 4.0f};
  for (uint32_t i = 0; i < 4; ++i) g.cap(i, 4) = g.cap(i + 1, 3) = weights[i];
  g.terminal(0) = 1e9f;
  g.terminal(4) = -1e9f;
  g.max_flow();
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(g.tree(i) == GridGraph::SOURCE, i <= 2) << i;

  // No sink: every node reachable from the source joins its tree; an unconnected node stays free.
  GridGraph one(3, 2);
  one.cap(0, 4) = one.cap(1, 3) = 1.0f;
  one.terminal(0) = 5.0f;
  one.max_flow();
  EXPECT_EQ(one.tree(0), GridGraph::SOURCE);
  EXPECT_EQ(one.tree(1), GridGraph::SOURCE);
  EXPECT_EQ(one.tree(5), GridGraph::FREE);

  // Diagonal edges carry flow too: a 2 x 2 with only the diagonal 0 -> 3 and a terminal pair.
  GridGraph d(2, 2);
  d.cap(0, 7) = d.cap(3, 0) = 0.25f;
  d.terminal(0) = 1.0f;
  d.terminal(3) = -1.0f;
  d.max_flow();
  EXPECT_EQ(d.cap(0, 7), 0.0f);  // saturated by a flow of 0.25
  EXPECT_EQ(d.cap(3, 0), 0.5f);
  EXPECT_EQ(d.tree(0), GridGraph::SOURCE);
  EXPECT_NE(d.tree(3), GridGraph::SOURCE);

  // A NaN terminal leaves its node free; a 0 x 0 window does nothing.
  GridGraph nan(2, 1);
  nan.terminal(0) = std::numeric_limits<float>::quiet_NaN();
  nan.max_flow();
  EXPECT_EQ(nan.tree(0), GridGraph::FREE);
  GridGraph empty(0, 0);
  empty.max_flow();
  EXPECT_EQ(empty.nodes(), 0u);
}

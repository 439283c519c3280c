// The selection tools' engines against references on the same inputs, in one process:
// - a magic wand pick in the sky of the photo-like picture at the wand's working size (1024 x 683), against
//   OpenCV's floodFill (float RGB, 8-connected, floating range of the wand's tolerance) from the same point;
//   the two grow different regions by different rules, so the selected pixel counts are printed beside them;
// - a 476 x 476 quick-selection window (brush of radius 48 in the middle, band 43.2, pair weights from the
//   picture), our two-tree max flow against Boost's boykov_kolmogorov_max_flow on the same graph (both built
//   before timing; the source-side counts are printed);
// - a 2000-pixel live-wire trace across a 2048 x 1200 reduction of the picture (fine search, window 2036 x 137),
//   our A* with the edge cache warm against Boost's dijkstra_shortest_paths on the same window graph (step
//   costs precomputed, stopped when the goal is settled); the trace with a cold cache is reported too.
//
// The sides run alternately, which goes first alternating too; medians; ratio = ours / reference, below 1 means
// Kestrava is ahead.
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/boykov_kolmogorov_max_flow.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

#include "photo_like.h"
#include "selection/graph_cut.h"
#include "selection/live_wire.h"
#include "selection/wand.h"
#include "selection/working_image.h"
#include "timing.h"

namespace {

constexpr int ROUNDS = 7;

using bench_timing::median;
using bench_timing::seconds;

void compare(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& reference) {
  std::vector<double> a, b;
  for (auto _ : state) {
    for (int r = 0; r < ROUNDS; ++r) {
      if (r % 2 == 0) {
        a.push_back(seconds(ours));
        b.push_back(seconds(reference));
      } else {
        b.push_back(seconds(reference));
        a.push_back(seconds(ours));
      }
    }
    state.SetIterationTime(median(a));
  }
  state.counters["ours_ms"] = median(a) * 1e3;
  state.counters["ref_ms"] = median(b) * 1e3;
  state.counters["ratio"] = median(a) / median(b);
}

// The photo-like picture sampled at w x h, straight colour.
RasterRgbaF32 picture(uint64_t w, uint64_t h) {
  RasterRgbaF32 r = RasterRgbaF32::filled_rgba_f32(w, h, {0, 0, 0, 1});
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const Rgba16 p = bench_photo_like::photo_pixel(x * bench_photo_like::W / w, y * bench_photo_like::H / h);
      r.pixel_mut(x, y) = {unorm16(p.r), unorm16(p.g), unorm16(p.b), 1.0f};
    }
  return r;
}

// ---------------------------------------------------------------------------------------------------------------
// Magic wand pick.

void BM_WandPickVsFloodFill(benchmark::State& state) {
  const uint64_t w = 1024, h = 683;
  const RgbTriples image = averaged_rgb_samples(premultiplied_rgb_samples(picture(w, h)), w, h);
  auto built = MagicWand::build(image, w, h, 1.0f);
  if (!built.ok()) {
    state.SkipWithError("wand");
    return;
  }
  const MagicWand fresh = std::move(built).value();
  cv::Mat mat(static_cast<int>(h), static_cast<int>(w), CV_32FC3);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const PremultipliedRgb& p = image[y * w + x];
      mat.at<cv::Vec3f>(static_cast<int>(y), static_cast<int>(x)) = {p.r, p.g, p.b};
    }
  const float px = 300.0f, py = 120.0f, radius = 6.0f;
  // floodFill's per-channel range: the wand's tolerance on a uniform disc (0.06) over its colour distance scale.
  const float range = 0.06f / 1.7f;
  size_t ours_count = 0, cv_count = 0;
  compare(
      state,
      [&] {
        MagicWand wand = fresh;
        wand.select_at(px, py, radius);
        ours_count = static_cast<size_t>(std::count(wand.selected().begin(), wand.selected().end(), 1));
      },
      [&] {
        cv::Mat work = mat.clone();
        cv::Mat mask = cv::Mat::zeros(static_cast<int>(h) + 2, static_cast<int>(w) + 2, CV_8UC1);
        cv_count = static_cast<size_t>(cv::floodFill(work, mask, cv::Point(static_cast<int>(px), static_cast<int>(py)),
                                                     cv::Scalar(1, 0, 0), nullptr, cv::Scalar::all(range),
                                                     cv::Scalar::all(range), 8 | cv::FLOODFILL_MASK_ONLY | (1 << 8)));
      });
  state.counters["ours_px"] = static_cast<double>(ours_count);
  state.counters["ref_px"] = static_cast<double>(cv_count);
}
BENCHMARK(BM_WandPickVsFloodFill)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------------------------
// Quick selection's cut of one window.

// The window quick selection cuts for a dab of radius 48 in the middle of a 476 x 476 part of the picture.
GridGraph quick_select_window() {
  const uint32_t n = 476;
  const RgbTriples image = averaged_rgb_samples(premultiplied_rgb_samples(picture(1400, 934)), 1400, 934);
  const uint64_t ox = 500, oy = 250, iw = 1400;
  const float beta = 1.0f / (2.0f * 0.002f);
  const float r = 48.0f, band = 43.2f, cx = 238.0f, cy = 238.0f;
  GridGraph g(n, n);
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x) {
      const uint32_t node = y * n + x;
      const float d = std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
      if (d <= r)
        g.terminal(node) = 1e9f;
      else if (d - r > band || x == 0 || y == 0 || x == n - 1 || y == n - 1)
        g.terminal(node) = -1e9f;
      const PremultipliedRgb& a = image[(oy + y) * iw + ox + x];
      for (int k = 4; k < 8; ++k) {
        if (!g.has_neighbour(node, k)) continue;
        const PremultipliedRgb& c = image[(oy + y + GridGraph::DY[k]) * iw + ox + x + GridGraph::DX[k]];
        const float dr = a.r - c.r, dg = a.g - c.g, db = a.b - c.b;
        float wgt = std::exp(-beta * (db * db + (dg * dg + dr * dr))) + 0.002f;
        if (k == 5 || k == 7) wgt /= 1.4142135f;
        g.cap(node, k) = wgt;
        g.cap(g.neighbour(node, k), 7 - k) = wgt;
      }
    }
  return g;
}

using BkTraits = boost::adjacency_list_traits<boost::vecS, boost::vecS, boost::directedS>;
using BkGraph = boost::adjacency_list<
    boost::vecS, boost::vecS, boost::directedS,
    boost::property<boost::vertex_index_t, long,
                    boost::property<boost::vertex_color_t, boost::default_color_type,
                                    boost::property<boost::vertex_distance_t, long,
                                                    boost::property<boost::vertex_predecessor_t,
                                                                    BkTraits::edge_descriptor>>>>,
    boost::property<boost::edge_capacity_t, float,
                    boost::property<boost::edge_residual_capacity_t, float,
                                    boost::property<boost::edge_reverse_t, BkTraits::edge_descriptor>>>>;

void add_pair(BkGraph& g, long a, long b, float cab, float cba) {
  auto cap = boost::get(boost::edge_capacity, g);
  auto rev = boost::get(boost::edge_reverse, g);
  const auto e1 = boost::add_edge(a, b, g).first;
  const auto e2 = boost::add_edge(b, a, g).first;
  cap[e1] = cab;
  cap[e2] = cba;
  rev[e1] = e2;
  rev[e2] = e1;
}

void BM_QuickSelectCutVsBoykovKolmogorov(benchmark::State& state) {
  const GridGraph window = quick_select_window();
  GridGraph shape = window;  // read-only access to capacities
  const long n = static_cast<long>(window.nodes()), s = n, t = n + 1;
  BkGraph bg(static_cast<size_t>(n + 2));
  for (long i = 0; i < n; ++i) {
    const uint32_t node = static_cast<uint32_t>(i);
    for (int k = 4; k < 8; ++k)
      if (shape.has_neighbour(node, k))
        add_pair(bg, i, static_cast<long>(shape.neighbour(node, k)), shape.cap(node, k),
                 shape.cap(shape.neighbour(node, k), 7 - k));
    const float term = shape.terminal(node);
    if (term > 0) add_pair(bg, s, i, term, 0.0f);
    if (term < 0) add_pair(bg, i, t, -term, 0.0f);
  }
  size_t ours_source = 0, ref_source = 0;
  compare(
      state,
      [&] {
        GridGraph g = window;
        g.max_flow();
        ours_source = 0;
        for (uint32_t i = 0; i < g.nodes(); ++i) ours_source += g.tree(i) == GridGraph::SOURCE;
      },
      [&] {
        boost::boykov_kolmogorov_max_flow(bg, s, t);
        auto color = boost::get(boost::vertex_color, bg);
        ref_source = 0;
        for (long i = 0; i < n; ++i) ref_source += color[i] == color[s];
      });
  state.counters["ours_src"] = static_cast<double>(ours_source);
  state.counters["ref_src"] = static_cast<double>(ref_source);
}
BENCHMARK(BM_QuickSelectCutVsBoykovKolmogorov)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------------------------
// Live wire trace.

using DijkstraGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                            boost::property<boost::edge_weight_t, float>>;
struct GoalReached {};
struct StopAtGoal : boost::default_dijkstra_visitor {
  size_t goal;
  explicit StopAtGoal(size_t g) : goal(g) {}
  template <class V, class G>
  void examine_vertex(V v, const G&) {
    if (static_cast<size_t>(v) == goal) throw GoalReached{};
  }
};

void BM_LiveWireTraceVsDijkstra(benchmark::State& state) {
  const uint64_t w = 2048, h = 1200;
  const RasterRgbaF32 image = picture(w, h);
  const WirePixel start{40, 540}, goal{2039, 620};
  const float width = 10.0f, contrast = 0.1f;
  const uint64_t margin = static_cast<uint64_t>(2.0f * width) + 8;
  LiveWire warm(image);
  std::vector<WirePixel> path = warm.trace(start, goal, width, contrast, margin);
  // The same window graph: an edge into q costs its step length times q's step cost.
  const uint64_t x0 = start.x - margin, y0 = std::min(start.y, goal.y) - margin;
  const uint64_t x1 = std::min(goal.x + margin + 1, w), y1 = std::min(std::max(start.y, goal.y) + margin + 1, h);
  const uint64_t ww = x1 - x0, wh = y1 - y0;
  std::vector<float> step(ww * wh);
  for (uint64_t y = 0; y < wh; ++y)
    for (uint64_t x = 0; x < ww; ++x) {
      const float e = live_wire_contrast(warm.edge_weight(x0 + x, y0 + y), contrast);
      step[y * ww + x] = (1.0f - e) * (1.0f - e) + 0.04f;
    }
  DijkstraGraph dg(ww * wh);
  for (uint64_t y = 0; y < wh; ++y)
    for (uint64_t x = 0; x < ww; ++x)
      for (int k = 0; k < 8; ++k) {
        const int64_t qx = static_cast<int64_t>(x) + GridGraph::DX[k], qy = static_cast<int64_t>(y) + GridGraph::DY[k];
        if (qx < 0 || qy < 0 || qx >= static_cast<int64_t>(ww) || qy >= static_cast<int64_t>(wh)) continue;
        const size_t q = static_cast<size_t>(qy) * ww + static_cast<size_t>(qx);
        const float len = (GridGraph::DX[k] != 0 && GridGraph::DY[k] != 0) ? 1.4142135f : 1.0f;
        boost::add_edge(y * ww + x, q, len * step[q], dg);
      }
  const size_t s = (start.y - y0) * ww + (start.x - x0), g = (goal.y - y0) * ww + (goal.x - x0);
  std::vector<size_t> pred(ww * wh);
  std::vector<float> dist(ww * wh);
  double cold_ms = 0;
  {
    std::vector<double> cold;
    for (int r = 0; r < 3; ++r)
      cold.push_back(seconds([&] {
        LiveWire fresh(image);
        benchmark::DoNotOptimize(fresh.trace(start, goal, width, contrast, margin));
      }));
    cold_ms = median(cold) * 1e3;
  }
  size_t ref_len = 0;
  compare(
      state, [&] { path = warm.trace(start, goal, width, contrast, margin); },
      [&] {
        try {
          boost::dijkstra_shortest_paths(dg, s,
                                         boost::predecessor_map(pred.data()).distance_map(dist.data()).visitor(
                                             StopAtGoal(g)));
        } catch (const GoalReached&) {
        }
        ref_len = 1;
        for (size_t v = g; v != s && ref_len <= ww * wh; v = pred[v]) ++ref_len;
      });
  state.counters["cold_ms"] = cold_ms;
  state.counters["ours_len"] = static_cast<double>(path.size());
  state.counters["ref_len"] = static_cast<double>(ref_len);
  state.counters["window_px"] = static_cast<double>(ww * wh);
}
BENCHMARK(BM_LiveWireTraceVsDijkstra)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

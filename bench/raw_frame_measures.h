#pragma once
// What the raw benchmarks measure frames with: the calling thread's CPU time, the median of a run, the machine's
// one-minute load when a run ends (the ratios are read against it: the machine is shared), and whether a raw layer
// shows the development its settings ask for.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

#include "develop/rawlayer.h"
#include "document/document.h"

inline double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

inline double load_average() {
  double one = 0;
  std::ifstream("/proc/loadavg") >> one;
  return one;
}

// Whether the layer with that id shows the development its settings ask for, in the document or its reduced copy.
inline bool shows_its_development(const Document& d, uint64_t id) {
  for (const Layer& l : d.layers) {
    if (l.id != id || !l.raw) continue;
    const RasterRgba16* px = l.pixels();
    return px && l.raw->developed_key == develop_key(*l.raw, d.mode, d.space, px->width, px->height);
  }
  return false;
}

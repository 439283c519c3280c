#pragma once
// The grading benchmarks' photo: 6000 x 4000 pixels in 20 layers (one raster shared by all, each above the
// first at half opacity), the top one active.
#include "document/document.h"

inline Document grade_bench_document() {
  Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(6000, 4000, Rgba16{20000, 30000, 40000, 65535}),
                                        "photo");
  for (int i = 1; i < 20; ++i) {
    Layer l = d.layers[0].clone();
    l.id = d.next_id++;
    l.opacity = 0.5f;
    d.layers.push_back(std::move(l));
  }
  d.active = d.layers.size() - 1;
  return d;
}

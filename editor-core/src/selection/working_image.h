#pragma once
// The small colour image the magic wand and quick selection work on, made from a composite of the document at
// a reduced working scale, and the small filters the selection tools share.
#include <cstdint>
#include <span>
#include <vector>

#include "raster/raster.h"

// Premultiplied RGB f32 triples, row-major, pixel (x, y) at y * w + x.
using RgbTriples = std::vector<PremultipliedRgb>;

// What a tool engine refuses to be built from.
enum class ToolInputError : uint8_t {
  ShortBuffer = 0,  // an image or plane holds fewer values than its width times its height
  BadScale = 1,     // a working scale that is not a finite positive number
};

// The 3 x 3 mean of every pixel over the neighbours inside the image. Empty when `image` holds fewer than
// w * h triples.
RgbTriples averaged_rgb_samples(std::span<const PremultipliedRgb> image, uint64_t w, uint64_t h);

// A separable 3-tap mean, rows first; a missing neighbour at an edge is the edge sample itself. Empty when
// `plane` holds fewer than w * h values.
std::vector<float> box_blur_3x3(std::span<const float> plane, uint64_t w, uint64_t h);

// The pixels whose centres lie in the disc of radius r around (x, y) (working pixels), row by row; when no
// centre does, the pixel under (x, y) if it lies inside the image. Indices are y * w + x.
std::vector<uint32_t> disc_pixels(float x, float y, float r, uint64_t w, uint64_t h);

enum class WorkingTool : uint8_t { Wand = 0, QuickSelect = 1 };

struct WorkingSize {
  uint64_t w = 1, h = 1;
  friend bool operator==(const WorkingSize&, const WorkingSize&) = default;
};

// Document-to-working scale of a tool for a document of w x h (each taken as at least 1); `radius` is half the
// quick selection's tool size in document pixels (the wand ignores it).
float working_scale(WorkingTool tool, uint64_t w, uint64_t h, float radius);

// The composite size a tool asks the canvas for.
WorkingSize working_request(WorkingTool tool, uint64_t doc_w, uint64_t doc_h, float radius);

struct WorkingImage {
  RgbTriples image;  // averaged, width x height
  uint64_t width = 0, height = 0;
  float scale = 1.0f;  // document point p is working point p * scale
};

// The working image from the composite the canvas gave for the request (any size; a zero-size composite
// gives an empty image of scale 1). The composite is reduced when the tool's rule wants another size.
WorkingImage make_working_image(const RasterRgbaF32& composite, WorkingTool tool, uint64_t doc_w, float radius,
                                WorkingSize requested);

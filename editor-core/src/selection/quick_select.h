#pragma once
// Quick selection: a brush-local graph cut with hard constraints only. Brushed pixels (and, when adding, the
// pixels selected before) hold the stroke's label; pixels farther than a band from the brush and the inner
// borders of each window are tied to the other side; the cut between runs along colour edges.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "selection/working_image.h"

// A cut window of the working image; x1 and y1 exclusive.
struct CutWindow {
  uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class QuickSelect {
 public:
  // At the press: the averaged working image, the document-to-working scale, the existing selection's coverage
  // at working size (absent when there is none), the tool size (document pixels) and whether the stroke
  // subtracts. Refuses an image or coverage shorter than w * h, one of 2^32 pixels or more, and a scale that is
  // not finite and positive. The tool then seeds at the pointer and updates.
  static Result<QuickSelect, ToolInputError> build(RgbTriples image, uint64_t w, uint64_t h, float scale,
                                                   std::optional<std::span<const float>> coverage, float tool_size,
                                                   bool subtract);

  // Brushes the disc at a document point: untouched pixels under it take the stroke's label and wait for a cut.
  void add_seeds(float x, float y);
  // Cuts the windows of the waiting seeds; false when there were none.
  bool update();
  // Decides the pixels of one window within the band width b of the brushed pixels.
  void cut_window(CutWindow window, float band);

  uint64_t width() const { return w_; }
  uint64_t height() const { return h_; }
  float scale() const { return scale_; }
  float beta() const { return beta_; }
  float radius() const { return radius_; }
  uint8_t label() const { return label_; }
  const std::vector<uint8_t>& labels() const { return labels_; }
  const std::vector<uint8_t>& initial() const { return initial_; }
  const std::vector<uint8_t>& touched() const { return touched_; }
  size_t pending() const { return pending_.size(); }

  // 1.0 where the labels differ from those at the press, else 0.0: what the release outlines.
  std::vector<float> changed_plane() const;

 private:
  QuickSelect() = default;

  RgbTriples image_;
  std::vector<uint8_t> labels_, initial_, touched_;
  std::vector<uint64_t> pending_;
  uint64_t w_ = 0, h_ = 0;
  float scale_ = 1.0f, beta_ = 50.0f, radius_ = 1.0f;
  uint8_t label_ = 1;
};

// The contrast parameter of the pair weights: 1 / (2 * mean squared colour step) over every second pair of
// every second row, 50 when there is none.
float quick_select_beta(std::span<const PremultipliedRgb> image, uint64_t w, uint64_t h);

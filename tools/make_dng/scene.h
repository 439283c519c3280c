#pragma once
// The synthetic photograph in linear Rec.709 scene values (1.0 = a white reflector in the sun): a house with a
// brick wall, windows, a door and a slate roof, sky with clouds and a sun far above white, hills with a tree line,
// a meadow with flowers, string lights on a wire, a colour checker, a star chart, three shaded spheres with clipped
// highlights and a grey ramp over a step wedge, under lens vignetting. Geometry is in fractions of the frame, so
// every size shows the same scene; grass, bricks, the wire and the lights' glow stay at pixel scale.
#include <cstdint>
#include <vector>

namespace synth {

class Scene {
 public:
  Scene(int width, int height);
  // Row y as interleaved RGB, 3 * width floats.
  void row(int y, float* rgb) const;

 private:
  int w_, h_;
  std::vector<float> hills_top_;   // per column: where the far hills start
  std::vector<float> meadow_top_;  // per column: where the meadow starts
};

}  // namespace synth

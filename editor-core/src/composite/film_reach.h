#pragma once
// How far a film layer's passes look around a pixel (its blurs, run on reduced planes for large radii), so
// that a composite cut into parts widens each part by a margin and aligns parts to the largest reduction; and
// the film table the film kernels read.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "adjust/adjustments.h"
#include "document/composite_film.h"
#include "document/document.h"

namespace gpu {

// The spatial sizes of a film; all radii are Gaussian sigmas in document pixels.
struct FilmReach {
  uint32_t layers = 3;  // 1 for black and white
  std::array<float, 3> spread{}, adjacency_amount{}, adjacency_radius{}, halation{};
  float near = 0, skirt = 0;  // the halation's two radii
  float area = 0;             // the sigma of the local means around each area's level
  float epsilon = 0.1f;       // the guided filter's

  // Pixels a part needs on each side for a document of W x H.
  uint64_t margin(uint64_t W, uint64_t H) const;
  // The power of two that parts are aligned to.
  uint64_t step(uint64_t W, uint64_t H) const;
};

// The blur plans are the CPU film's: both composites reduce and blur alike.
namespace film_blur = ::film_blur;

FilmReach film_reach(const PreparedFilm& film);

// The film table (a 128-float head, then the memory colours and the density, output, tone, slope and inverse
// tables) and the reach of a prepared film.
struct FilmTable {
  std::vector<float> table;
  FilmReach reach;
};
FilmTable film_table(const PreparedFilm& film);

// The reach of every visible adjustment layer of [a, b) whose adjustment, made fit for the document and
// prepared for W x H, has a film.
std::vector<FilmReach> film_reaches(const Document& document, size_t a, size_t b, uint64_t W, uint64_t H);

}  // namespace gpu

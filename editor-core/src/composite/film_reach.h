#pragma once
// How far a film layer's passes look around a pixel (its blurs, run on reduced planes for large radii), so
// that a composite cut into parts widens each part by a margin and aligns parts to the largest reduction; and
// the film table the film kernels read.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "adjust/adjustments.h"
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

namespace film_blur {
// The power of two by which a blur of sigma s reduces its plane (1: none), before the size test.
uint64_t reduction(float s);
// Whether the reduction k is used on a W x H document: k > 1 and both sides shifted right by log2 k above 3.
bool usable(uint64_t k, uint64_t W, uint64_t H);
enum class Plan : uint8_t { None, Kernel, Box };
struct BlurPlan {
  Plan kind = Plan::None;
  uint32_t radius = 0;
  std::vector<float> weights;  // the kernel's 2r + 1 weights
};
BlurPlan plan(float s);
uint64_t plan_reach(const BlurPlan& p);
uint64_t reach(float s, uint64_t W, uint64_t H);
}  // namespace film_blur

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

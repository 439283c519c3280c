#pragma once
// The printing model behind the built-in CMYK output profile: ink tone value increase, a CMYK to Lab table
// fitted to the measured aims, and its inversion with black generation and a total ink limit. Everything is
// computed in double on one thread so that the bytes come out the same on every run.
#include <array>
#include <cstdint>
#include <vector>

namespace cmyk_model {

struct Lab {
  double L = 0, a = 0, b = 0;
};

inline constexpr int ATOB_NODES = 9;
inline constexpr int BTOA_NODES = 33;
inline constexpr int CURVE_ENTRIES = 256;
inline constexpr double TOTAL_INK_LIMIT = 3.0;
// The limit in the table's 16-bit codes: no BToA node's four codes add up to more.
inline constexpr uint32_t TOTAL_INK_CODES = 3 * 65535;

// The tables exactly as they are written into the profile (16-bit, ICC version 2 Lab encoding).
struct Tables {
  std::array<std::array<uint16_t, CURVE_ENTRIES>, 4> atob_in{};  // tone value increase per ink
  std::vector<uint16_t> atob_grid;                              // 9^4 x 3, cyan slowest
  std::vector<uint16_t> btoa_grid;                              // 33^3 x 4, L slowest
};

// Measured aims: ink amounts (0..1) and the Lab they print, relative to the paper.
struct Aim {
  std::array<double, 4> ink;
  Lab lab;
};
const std::vector<Aim>& atob_aims();
// Neutral-axis recipes: BToA node index along L and the ink amounts at that node.
struct NeutralAim {
  int l_node;
  std::array<double, 4> ink;
};
const std::vector<NeutralAim>& neutral_aims();

// Builds both tables; with verbose set, fit statistics go to standard error.
Tables build(bool verbose);

// The 16-bit codes of a BToA node's inks (each clamped to 0..1), rounded so that they never add up to more than
// TOTAL_INK_CODES.
std::array<uint16_t, 4> ink_codes(const std::array<double, 4>& ink);
// Whether every node of the rounded BToA table keeps to the total ink limit.
bool ink_limit_holds(const Tables& t);

// Evaluates the AToB tables the way the profile is read: 16-bit curves, linear along cyan and tetrahedral
// over magenta, yellow and black in the grid.
Lab eval_atob(const Tables& t, const std::array<double, 4>& ink);

// Lab <-> 16-bit version 2 encoding.
uint16_t encode_L(double L);
uint16_t encode_ab(double v);
double decode_L(uint16_t v);
double decode_ab(uint16_t v);
double delta_e(const Lab& x, const Lab& y);

}  // namespace cmyk_model

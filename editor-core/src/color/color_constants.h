#pragma once
// Constants shared by the CPU colour code and the GPU kernels. The kernel constant block is generated from
// this header, so the two sides agree number for number: change a value here and both follow.
#include <array>

namespace color_constants {

// Luminance weights of linear ProPhoto RGB, the development's working space.
inline constexpr std::array<float, 3> LUMA = {0.28804f, 0.711874f, 8.6e-5f};

// Gamut fitting: chroma ratio below which colours are kept, the knee's power, and the safe share.
inline constexpr float GAMUT_THRESHOLD = 0.9f;
inline constexpr float GAMUT_POWER = 1.2f;
inline constexpr float GAMUT_SAFE = 0.7f;

// Oklab's second matrix (cube-root LMS to Lab) and its inverse, by rows.
inline constexpr std::array<float, 9> OKLAB_M2 = {
    0.21045426f, 0.7936178f,  -0.004072047f,  //
    1.9779985f,  -2.4285922f, 0.4505937f,     //
    0.025904037f, 0.78277177f, -0.80867577f};
inline constexpr std::array<float, 9> OKLAB_M2_INV = {
    1.0f, 0.39633778f,   0.21580376f,   //
    1.0f, -0.105561346f, -0.06385417f,  //
    1.0f, -0.08948418f,  -1.2914855f};

// Oklab's first matrix (D65 XYZ to LMS) and the published LMS to linear sRGB matrix, by rows.
inline constexpr std::array<float, 9> OKLAB_M1 = {
    0.818933f,    0.36186674f, -0.12885971f,  //
    0.032984544f, 0.9293119f,  0.03614564f,   //
    0.0482003f,   0.26436627f, 0.6338517f};
inline constexpr std::array<float, 9> OKLAB_LMS_TO_SRGB = {
    4.0767417f,     -3.3077116f, 0.23096994f,   //
    -1.268438f,     2.6097574f,  -0.34131938f,  //
    -0.0041960864f, -0.7034186f, 1.7076147f};

// Gamut probe: Oklab L cap, chroma below which a colour has no hue, and the bounds of "inside" per channel.
inline constexpr float GAMUT_L_CAP = 0.9999f;
inline constexpr float GAMUT_CHROMA_FLOOR = 1e-7f;
inline constexpr float GAMUT_INSIDE_LO = -1e-6f;
inline constexpr float GAMUT_INSIDE_HI = 1.000001f;

// Mode block: D50 white, CIE Lab's epsilon and kappa, and the gray gamma.
inline constexpr std::array<float, 3> D50 = {0.9642f, 1.0f, 0.8249f};
inline constexpr float LAB_E = 216.0f / 24389.0f;
inline constexpr float LAB_K = 24389.0f / 27.0f;
inline constexpr float GRAY_GAMMA = 2.2f;

}  // namespace color_constants

#pragma once
// The grading panel's vectorscope: the colours of the active document's view, measured on the thread
// "vectorscope" from a read-back of at most 240 pixels a side, drawn over a graticule with the skin-tone line,
// the harmony palette's lines and six colour targets.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "host/feature.h"
#include "host/services/view/view_service.h"
#include "io/oneshot.h"

struct Grade;

// What the scope reaches outside itself; the program's own unless a test replaces them.
struct GradeScopeHooks {
  // The document's change counters (none: no composite to measure).
  std::function<std::optional<std::array<uint64_t, 2>>()> counters;
  // The view composite read back at a size (four floats a pixel, RGB of the document's space).
  std::function<std::optional<feature::ViewPixels>(uint64_t w, uint64_t h)> read_back;
  // The readback's pixels as 8-bit display RGBA.
  std::function<std::vector<uint8_t>(const feature::ViewPixels&)> to_display;
  std::function<ImTextureID(int w, int h, const uint8_t* rgba)> create;
  std::function<void(ImTextureID, int w, int h, const uint8_t* rgba)> update;
  std::function<double()> now;
};

struct GradeScope {
  std::optional<std::array<uint64_t, 2>> shown_counters;  // of the displayed image
  double shown_time = 0;                                  // when its measurement was asked for
  ImTextureID texture = nullptr;
  std::vector<uint8_t> image;  // the displayed 160 x 160 image
  struct Pending {
    std::array<uint64_t, 2> counters;
    double time;
    io::OneShot<std::vector<uint8_t>>::Receiver receiver;
  };
  std::optional<Pending> pending;
  std::optional<GradeScopeHooks> hooks;
  uint64_t started = 0;  // measurements started, for the tests' count
  bool failure_logged = false;
};

// The refresh rule and the poll of the frame: a new measurement when the counters moved (at most every 0.2 s
// while a pointer button is held), and a finished one shown.
void grade_scope_step(feature::Context& cx, bool pointer_held);

// Draws the scope as a square of side `side` for the node's grade.
void grade_scope_ui(feature::Context& cx, const Grade& g, float side);

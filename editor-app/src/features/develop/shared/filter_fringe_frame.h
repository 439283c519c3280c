#pragma once
// The filter dialog's colour-fringe settings during its draw, for the fringe controls it places among its own
// (drawn by the development feature's panel). Set only while the dialog draws them; empty otherwise. The filter
// feature reads it as a seam.
struct Defringe;

namespace feature {

struct FilterFringeFrame {
  Defringe* work = nullptr;
};

}  // namespace feature

#pragma once
// The filter dialog's colour-fringe settings during its draw, for the fringe controls it places among its own
// (drawn by the development panel's feature). Set only while the dialog draws them; empty otherwise.
struct Defringe;

namespace feature {

struct FilterFringeFrame {
  Defringe* work = nullptr;
};

}  // namespace feature

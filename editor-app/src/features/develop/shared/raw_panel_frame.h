#pragma once
// The raw panel's layer and working copy during its draw, for the sections it places among its rows (the masks
// list, the black-and-white panel). Set only while the panel draws them; empty otherwise.
struct RawLayer;
struct Develop;

namespace feature {

struct RawPanelFrame {
  const RawLayer* raw = nullptr;
  Develop* work = nullptr;
};

}  // namespace feature

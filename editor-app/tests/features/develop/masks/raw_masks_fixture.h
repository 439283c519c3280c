/*
 * Puts a raw photo into the app as a new tab and gives tests short ways to its masks, undo steps
 * and tool state. The tab is looked up on each call, so tab(), raw() and masks() follow whichever
 * tab is active and need open_raw() first.
 */
#pragma once
// An App with one raw photo whose developed frame is 600 x 400 (one mask unit is 600 frame pixels), shown at
// zoom 1 from the screen's corner: screen points, layer pixels and frame pixels coincide.
#include <memory>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "develop/develop_defaults.h"
#include "features/develop/masks/raw_mask_state.h"
#include "host/raw_picks.h"
#include "support/raw_job_fakes.h"

struct RawMasksFixture : TestHost {
  // open_raw() repeats this size as literals for the pixels and the raw layer; change them
  // together.
  static constexpr float FW = 600, FH = 400;

  void open_raw(std::vector<rawmask::Mask> masks = {}, bool scan = false) {
    Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(600, 400, Rgba16{1000, 2000, 3000, 65535}),
                                          "RAW");
    RawLayer raw;
    raw.source = held_source();
    raw.develop = develop_default();
    raw.develop.scan = scan;
    raw.width = 600;
    raw.height = 400;
    if (!masks.empty()) raw.develop.masks.list = std::make_shared<const std::vector<rawmask::Mask>>(std::move(masks));
    d.layers[0].raw = std::move(raw);
    app->documents.add_document_tab(std::move(d), "IMG", std::nullopt);
  }
  OpenDocument& tab() { return *app->documents.active_tab; }
  RawLayer& raw() { return *tab().session.document.layers[0].raw; }
  // With no list set, a shared empty vector keeps the returned reference valid.
  const std::vector<rawmask::Mask>& masks() {
    static const std::vector<rawmask::Mask> none;
    return raw().develop.masks.list ? *raw().develop.masks.list : none;
  }
  // Matched by layer id, not position; null means either no such layer in the reduced document or
  // one without raw data.
  const RawLayer* twin() {
    for (const Layer& l : tab().session.reduced.document.layers)
      if (l.id == tab().session.document.layers[0].id) return l.raw ? &*l.raw : nullptr;
    return nullptr;
  }
  size_t steps() { return tab().session.history.undo.size(); }
  feature::RawMaskState& st() { return feature::Context(*app, w).state<feature::RawMaskState>(); }
  feature::RawPicks& picks() { return feature::Context(*app, w).state<feature::RawPicks>(); }
};

inline rawmask::Mask radial_mask(float cx, float cy, float rx, float ry, float angle = 0.0f) {
  rawmask::Part p;
  // The tag has to agree with the shape filled in: 1 goes with radial.
  p.shape.tag = 1;
  p.shape.radial = {{cx, cy}, {rx, ry}, angle, 0.5f};
  rawmask::Mask m;
  m.parts = {p};
  return m;
}

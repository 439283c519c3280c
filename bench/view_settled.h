#pragma once
// Frames until the active tab's view is whole: composited at full resolution, with no composite still being
// finished part by part over later frames. A frame measured before then measures that finishing, not the frame.
#include <chrono>
#include <functional>
#include <thread>

#include "canvas/canvas_view.h"
#include "host/app.h"
#include "host/app_store.h"

// Runs `frame` about every millisecond until the view is settled or `limit` passed; whether it settled.
inline bool settle_view(App& app, const std::function<void()>& frame,
                        std::chrono::seconds limit = std::chrono::seconds(300)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    frame();
    if (app.documents.active_tab && app.view.canvas_state()) {
      const CanvasTab& t = app.view.canvas_state()->tab(app.documents.active_tab->id());
      if (t.canvas_composite && !t.full_view_owed && !t.finishing && !t.reduced_finishing && !t.streamed) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

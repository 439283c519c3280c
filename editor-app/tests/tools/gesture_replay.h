#pragma once
// Recorded canvas gestures: frames of the record the canvas hands its tool, kept as JSON under
// tests/<folder>/data/, and a replay that drives a tool's gesture through the seam without a window.
//
// {"view": {"origin": [x, y], "zoom": z},            the mapping of every frame unless a frame names its own
//  "frames": [{"t": seconds, "hovered": b, "clicked": b, "drag_started": b, "dragged": b, "drag_stopped": b,
//              "held": b, "clicks": n, "shift": b, "alt": b, "ctrl": b,
//              "pointer": [x, y], "press": [x, y], "hover": [x, y],   screen points; "nan" stands for NaN
//              "origin": [x, y], "zoom": z,
//              "key": "enter" | "escape" | "delete"}]}              a key frame goes through the shortcut step
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "host/canvas_input.h"
#include "host/feature.h"

struct RecordedFrame {
  CanvasInput input;
  std::optional<ToolKey> key;
};

namespace gesture_replay {

inline float number(const nlohmann::json& j) {
  if (j.is_string()) {
    const std::string s = j.get<std::string>();
    if (s == "nan") return std::numeric_limits<float>::quiet_NaN();
    if (s == "inf") return std::numeric_limits<float>::infinity();
    if (s == "-inf") return -std::numeric_limits<float>::infinity();
    throw std::runtime_error("not a number: " + s);
  }
  return j.get<float>();
}

inline std::optional<Vec2f> point(const nlohmann::json& f, const char* name) {
  if (!f.contains(name) || f[name].is_null()) return std::nullopt;
  return Vec2f{number(f[name].at(0)), number(f[name].at(1))};
}

inline std::vector<RecordedFrame> parse(const nlohmann::json& doc) {
  Vec2f origin{};
  float zoom = 1.0f;
  if (doc.contains("view")) {
    origin = *point(doc["view"], "origin");
    zoom = number(doc["view"].at("zoom"));
  }
  std::vector<RecordedFrame> out;
  for (const nlohmann::json& f : doc.at("frames")) {
    RecordedFrame r;
    CanvasInput& in = r.input;
    const auto flag = [&](const char* name) { return f.value(name, false); };
    in.hovered = f.value("hovered", true);
    in.clicked = flag("clicked");
    in.drag_started = flag("drag_started");
    in.dragged = flag("dragged");
    in.drag_stopped = flag("drag_stopped");
    in.held = flag("held");
    in.click_count = static_cast<uint8_t>(f.value("clicks", in.clicked ? 1 : 0));
    in.shift = flag("shift");
    in.alt = flag("alt");
    in.ctrl = flag("ctrl");
    in.pointer = point(f, "pointer");
    in.press_origin = point(f, "press");
    in.hover = point(f, "hover");
    in.time = f.value("t", 0.0);
    in.origin = point(f, "origin").value_or(origin);
    in.zoom = f.contains("zoom") ? number(f["zoom"]) : zoom;
    if (f.contains("key")) {
      const std::string k = f["key"].get<std::string>();
      r.key = k == "enter" ? ToolKey::Enter : k == "escape" ? ToolKey::Escape : ToolKey::Delete;
    }
    out.push_back(r);
  }
  for (size_t i = 1; i < out.size(); ++i) out[i].input.dt = out[i].input.time - out[i - 1].input.time;
  return out;
}

// A recording under tests/<folder>/data/.
inline std::vector<RecordedFrame> load(const std::string& folder, const std::string& name) {
  const std::filesystem::path p = std::filesystem::path(KESTRAVA_APP_TESTS) / folder / "data" / name;
  std::ifstream file(p);
  if (!file) throw std::runtime_error("no recording " + p.string());
  return parse(nlohmann::json::parse(file));
}

// Plays the frames to the tool as the canvas would: the other tools' gestures settle, then the frame goes to
// the tool's gesture. Key frames are pressed through the frame logic's shortcut step.
inline void play(App& app, FakeWindow& w, ToolId tool, const std::vector<RecordedFrame>& frames) {
  app.tools.set_tool(tool);
  for (const RecordedFrame& f : frames) {
    w.now = f.input.time;
    if (f.key) {
      const KeyEvent e = *f.key == ToolKey::Enter    ? KeyEvent::press(Key::Enter)
                         : *f.key == ToolKey::Escape ? KeyEvent::press(SpecialKey::Escape)
                                                     : KeyEvent::press(SpecialKey::Delete);
      w.frame.events = {e};
      w.frame.any_event = true;
      app.logic(w);
      w.frame.events.clear();
      continue;
    }
    feature::Context cx(app, w);
    feature::settle_gestures(cx, app.tools.tool());
    feature::route_gesture(cx, app.tools.tool(), f.input);
  }
}

}  // namespace gesture_replay

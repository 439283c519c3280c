/*
 * Decides when a "before" image has to be made, runs its making on a worker and works out where it
 * lands on screen. compare_key hashes the document state; schedule_compare collects a finished run
 * and checks the frame's key against the one the last result carries. When it answers with a
 * start, the caller passes the work to start_compare_job, which leaves a slot in the state for
 * later frames to poll. A reduced image comes first, and a full-size one follows only when the
 * zoom needs it. The last three functions are pure geometry.
 */
#include "canvas/compare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "color/space.h"
#include "document/document.h"
#include "raster/raster_hash.h"

CompareMode toggle_compare_before(CompareMode m) {
  return m == CompareMode::Before ? CompareMode::Off : CompareMode::Before;
}
CompareMode toggle_compare_split(CompareMode m) { return m == CompareMode::Split ? CompareMode::Off : CompareMode::Split; }

namespace {

// Numbers as 8-byte little-endian words, texts as their bytes and one 0xFF.
struct KeyBytes {
  std::vector<uint8_t> b;
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  // Hashes the bit pattern, so nothing is rounded, and 0.0 and -0.0 count as different.
  void f32(float v) {
    uint32_t u = 0;
    std::memcpy(&u, &v, 4);
    u64(u);
  }
  void text(std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
    // The closing byte keeps neighbouring texts apart: "ab" then "c" gives other bytes than "a"
    // then "bc".
    b.push_back(0xFF);
  }
  void byte(uint8_t v) { b.push_back(v); }
  uint64_t hash() const { return raster_detail::siphash13(b.data(), b.size()); }
};

std::string scan_key_text(const Scan& s) {
  std::string t = std::to_string(static_cast<int>(s.film)) + " " + std::to_string(static_cast<int>(s.lab)) + " " +
                  (s.linear ? "1" : "0");
  auto add = [&](float v) { t += " " + std::to_string(v); };
  for (float v : s.base) add(v);
  for (float v : s.reads) add(v);
  for (float v : s.gain) add(v);
  for (float v : s.offset) add(v);
  for (float v : {s.anchor, s.brightness, s.contrast, s.warmth, s.tint, s.dark, s.bright, s.blacks, s.whites}) add(v);
  return t;
}

const char* mode_text(Mode m) {
  switch (m) {
    case Mode::Rgb: return "Rgb";
    case Mode::Gray: return "Gray";
    case Mode::Lab: return "Lab";
    case Mode::Cmyk: return "Cmyk";
  }
  return "?";
}

}  // namespace

uint64_t compare_key(uint64_t tab_id, const Document& d) {
  KeyBytes k;
  k.u64(tab_id);
  k.u64(d.width);
  k.u64(d.height);
  k.text(color::space_name(d.space));
  k.text(mode_text(d.mode));
  k.byte(255);
  for (const Layer& l : d.layers) {
    k.u64(l.id);
    k.byte(l.visible);
    k.f32(l.opacity);
    k.byte(static_cast<uint8_t>(l.blend));
    k.byte(l.clipped);
    // The flag tells a layer without a parent from one whose parent has id 0, as both write 0
    // next.
    k.byte(l.parent ? 1 : 0);
    k.u64(l.parent.value_or(0));
    k.byte(l.mask_enabled);
    k.byte(l.scan_shown);
    if (l.mask) k.u64(l.mask->fingerprint());
    k.text(l.scan ? scan_key_text(*l.scan) : std::string());
    if (l.raw) {
      std::string geometry;
      for (const GeomOp& g : l.raw->geometry) geometry += g.to_text() + "\n";
      k.text(geometry);
      k.byte(l.raw->develop.scan);
      k.byte(l.raw->develop.dust);
      k.byte(l.raw->develop.process);
      // Only the size enters for a RAW layer: a new development replaces the pixels, and their
      // fingerprint would change the key with it.
      if (const RasterRgba16* p = l.pixels()) {
        k.u64(p->width);
        k.u64(p->height);
      }
    } else if (const RasterRgba16* p = l.pixels()) {
      k.u64(p->fingerprint());
      k.u64(l.k_plane ? l.k_plane->fingerprint() : 0);
    } else if (l.is_adjust()) {
      k.text("adjustment");  // only its kind: settings changes keep the "before" image
    } else if (const Group* g = l.group()) {
      k.text(group_text(*g));
    }
  }
  return k.hash();
}

void CompareState::reset() {
  result.reset();
  result_full = 2;
  undecodable_key.reset();
  job.reset();
}

CompareDecision schedule_compare(CompareState& s, const CompareFrame& f) {
  CompareDecision d;
  if (s.mode == CompareMode::Off) {
    s.reset();
    return d;
  }
  // Nothing is polled while a session is open; a result that lands meanwhile waits in the channel.
  if (f.session_open) return d;
  if (!f.comparable) {
    s.mode = CompareMode::Off;
    return d;
  }
  const bool idle = f.seconds_since_input >= 1.2;
  if (s.job) {
    CompareJobSlot& j = *s.job;
    std::optional<std::optional<BeforeImage>> m = j.receiver->try_recv();
    if (!m) {
      if (!j.receiver->closed()) {
        // A reduced run is waited for even when its key is out of date, a full run only while the
        // user stays idle and the key still matches. Otherwise the full run is stopped, and the
        // code below may choose a new run in this same frame.
        if (!j.full || (idle && j.key == f.key)) {
          d.repaint_ms = 40;
          return d;
        }
        j.cancel->cancel();
        s.job.reset();
      } else {
        // The sender went away without an answer. No key is recorded, so the run can be asked for
        // again.
        s.job.reset();
      }
    } else {
      const uint64_t key = j.key;
      const bool full = j.full;
      s.job.reset();
      // A failed full run keeps the reduced image on show, while a failed reduced run clears it.
      // Key and size are recorded either way, so the same run is not repeated for an unchanged
      // key.
      if (*m || !full) {
        s.result = std::move(*m);
        d.result_changed = true;
      }
      s.result_key = key;
      s.result_full = full ? 1 : 0;
    }
  }
  if (s.job) return d;
  if (s.result_full == 2 || s.result_key != f.key) {
    d.action = CompareAction::StartReduced;
  } else if (1.15f * f.reduced_scale < f.zoom * f.pixels_per_point && f.reduced_scale < 1.0f &&
             s.result_full == 0) {
    // The reduced image would be magnified by more than 15 percent. With reduced_scale 0.5 and 2
    // pixels per point, zoom 0.25 compares 0.575 with 0.5 and stays reduced; zoom 0.3 compares it
    // with 0.6 and wants full size, once input has rested for 1.2 seconds.
    if (idle)
      d.action = CompareAction::StartFull;
    else
      d.repaint_ms = 300;
  }
  return d;
}

bool start_compare_job(CompareState& state, uint64_t key, bool full, CompareWork work, const ThreadSpawner& spawn) {
  using Channel = io::OneShot<std::optional<BeforeImage>>;
  auto [tx, rx] = Channel::make();
  auto cell = std::make_shared<std::optional<Channel::Sender>>(std::move(tx));
  auto cancel = Job::create();
  const bool started = spawn("compare", [cell, cancel, work = std::move(work)]() {
    std::optional<BeforeImage> out;
    try {
      out = job::run(cancel, false, [&] { return work(*cancel); });
      if (cancel->cancelled.load()) out.reset();
    } catch (const std::exception& e) {
      log_worker_panic("compare", e.what());
      out.reset();
    } catch (...) {
      log_worker_panic("compare", "unknown error");
      out.reset();
    }
    (*cell)->send(std::move(out));
    cell->reset();
  });
  if (!started) return false;
  state.job = CompareJobSlot{std::move(rx), cancel, key, full};
  return true;
}

float compare_divider_x(float image_left, float image_right, float split) {
  // std::clamp passes NaN through, so it is tested first.
  const float s = std::isnan(split) ? 0.0f : std::clamp(split, 0.0f, 1.0f);
  return image_left + (image_right - image_left) * s;
}

float compare_split_from_pointer(float pointer_x, float image_left, float image_width) {
  // The width is held to at least 1 so that an empty image cannot divide by zero.
  const float f = (pointer_x - image_left) / std::max(image_width, 1.0f);
  return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
}

BeforeMapping before_mapping(RectF visible, Vec2f image_origin, float zoom, float pixels_per_point,
                             float result_scale) {
  const double p = std::max(pixels_per_point, 0.25f);
  // Rounding outwards covers partly visible pixels: at 1.5 pixels per point, 10.3 to 20.3 points
  // is 15.45 to 30.45, snapped to 15 and 31, so 16 pixels wide.
  const double x0 = std::floor(p * visible.x0), y0 = std::floor(p * visible.y0);
  const double x1 = std::ceil(p * visible.x1), y1 = std::ceil(p * visible.y1);
  BeforeMapping m;
  m.width = static_cast<uint64_t>(std::max(x1 - x0, 1.0));
  m.height = static_cast<uint64_t>(std::max(y1 - y0, 1.0));
  const double pz = p * static_cast<double>(zoom);
  // From physical pixels to document pixels, then to raster pixels. With p 1.5, zoom 2, x0 15, an
  // origin at 4 points and result_scale 0.5 this is (15 - 6) / 3 * 0.5 = 1.5. The zoom must not be
  // zero.
  m.source_x = (x0 - p * image_origin.x) / pz * result_scale;
  m.source_y = (y0 - p * image_origin.y) / pz * result_scale;
  m.step = result_scale / pz;
  m.target = {static_cast<float>(x0 / p), static_cast<float>(y0 / p), static_cast<float>(x1 / p),
              static_cast<float>(y1 / p)};
  return m;
}

#pragma once
// Saving the running program's document with Ctrl+S and reading the file back once it was written again.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

#include "document/document.h"
#include "psd/psd_reader.h"
#include <X11/keysym.h>

#include "program_window.h"

// The document of a file once it was written again after `before` (its earlier write time), read when it reads
// whole; the file as it is when it was not written again within 30 s, or none when it does not read then.
inline std::optional<Document> psd_written_after(const std::filesystem::path& file,
                                                 std::filesystem::file_time_type before) {
  // A file read while it is still being written reads as damaged: it is read again until it reads whole.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    ProgramDisplay::pause(50);
    std::error_code ec;
    if (std::filesystem::last_write_time(file, ec) == before || ec) continue;
    if (auto r = psd::read_psd(file, "Layer")) return std::move(r->document);
  }
  // Never written again: the file as it is (a test of what the save wrote then finds its change missing).
  auto r = psd::read_psd(file, "Layer");
  if (!r) return std::nullopt;
  return std::move(r->document);
}

// Whether the status line's right half shows a busy task (its accent text and progress bar).
inline bool status_line_busy(const x11shot::Shot& s) {
  for (int y = std::max(s.height - 24, 0); y < s.height; ++y)
    for (int x = s.width / 2; x < s.width; ++x) {
      const x11shot::Rgb c = s.color(x, y);
      if (c.r > 180 && c.g > 100 && c.g < 190 && c.b < 90 && c.r - c.b > 120) return true;
    }
  return false;
}

// The file is whole before the program takes the save's answer in a later frame, and until then it refuses a
// new save as busy: the next step waits for the busy line to go, not only for the file.
inline void wait_save_answered(const ProgramDisplay& x, ::Window w) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    if (auto s = x.capture(w); s && !status_line_busy(*s)) return;
    ProgramDisplay::pause(50);
  }
}

inline std::optional<Document> save_and_read_psd(const ProgramDisplay& x, ::Window w,
                                                 const std::filesystem::path& file) {
  const auto before = std::filesystem::last_write_time(file);
  x.press(w, XK_s, {XK_Control_L});
  std::optional<Document> d = psd_written_after(file, before);
  wait_save_answered(x, w);
  return d;
}

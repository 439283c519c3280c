#pragma once
// Saving the running program's document with Ctrl+S and reading the file back once it was written again.
#include <filesystem>
#include <optional>

#include "document/document.h"
#include "psd/psd_reader.h"
#include <X11/keysym.h>

#include "program_window.h"

inline std::optional<Document> save_and_read_psd(const ProgramDisplay& x, ::Window w,
                                                 const std::filesystem::path& file) {
  const auto before = std::filesystem::last_write_time(file);
  ProgramDisplay::pause(300);
  x.press(w, XK_s, {XK_Control_L});
  for (int i = 0; i < 200; ++i) {
    ProgramDisplay::pause(50);
    std::error_code ec;
    if (std::filesystem::last_write_time(file, ec) != before && !ec) break;
  }
  ProgramDisplay::pause(500);
  auto r = psd::read_psd(file, "Layer");
  if (!r) return std::nullopt;
  return std::move(r->document);
}

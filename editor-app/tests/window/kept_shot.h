#pragma once
// A window test's screenshot, kept among the test run's artefacts for a person to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "glfw_test_window.h"
#include "x11_shot.h"

// The window's pixels, kept as <name>_<renderer>.png (or with another joint before the renderer).
inline std::optional<x11shot::Shot> kept_shot(const GlfwTestWindow& gw, const std::string& name,
                                              const std::string& renderer, char joint = '_') {
  std::optional<x11shot::Shot> s = gw.capture();
  EXPECT_TRUE(s) << name;
  if (s) {
    EXPECT_TRUE(
        x11shot::save_png(*s, std::filesystem::path(KESTRAVA_ARTEFACT_DIR) / (name + joint + renderer + ".png")));
  }
  return s;
}

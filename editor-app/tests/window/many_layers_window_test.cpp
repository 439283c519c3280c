// A small file of 10,000 layers opened from the command line under the test run's X server: the frame loop keeps
// running while the layers go to the device and the view is composited. Every frame's upkeep of the reduced copy
// stays small (it once walked every layer with a search per layer, 0.2 to 0.6 s of each frame of this file) and
// the settings are auto-saved on time meanwhile. The time to the first view, the longest frame and the last
// screenshot are kept beside the test binary; the whole frame is not bounded here, as a CPU device's layer
// uploads can still take seconds of one frame on a loaded machine.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

// After the test framework: X11's macros clash with its names.
#include "../test_support.h"
#include "program_window.h"
#include "x11_shot.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Strongly coloured pixels in the central area: the file's picture (the interface itself is grey).
int coloured_pixels(const x11shot::Shot& s) {
  int n = 0;
  for (int y = 130; y < s.height - 40; y += 4)
    for (int x = 40; x < s.width - 330; x += 4) {
      const x11shot::Rgb c = s.color(x, y);
      const int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
      if (hi - lo > 60) ++n;
    }
  return n;
}

// The longest time the profile logged for frames, or for one section of them ("slow frame N ms: ... view
// M, ..."), in any log under the home folder; 0 when none.
int longest_logged(const fs::path& home, const std::string& pattern, std::string& line_out) {
  int longest = 0;
  const std::regex slow(pattern);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(home, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec || it->path().filename().string().rfind("editor.log", 0) != 0) continue;
    std::ifstream in(it->path());
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (std::regex_search(line, m, slow) && std::stoi(m[1]) > longest) {
        longest = std::stoi(m[1]);
        line_out = line;
      }
    }
  }
  return longest;
}

TEST(ManyLayersWindow, TenThousandLayersOpenWhileTheWindowAnswers) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  ProgramDisplay x;
  ASSERT_NE(x.get(), nullptr);
  const fs::path home = fs::path(KESTRAVA_ARTEFACT_DIR) / "many-layers-home";
  std::error_code ec;
  fs::remove_all(home, ec);
  fs::create_directories(home);
  const fs::path file = home / "many.psd";
  const std::string make = std::string("/usr/bin/python3 ") + KESTRAVA_MANY_LAYERS_PY + " " + file.string();
  ASSERT_EQ(std::system(make.c_str()), 0);
  const fs::path settings = home / "roaming" / "Kestrava" / "settings.ron";

  // The settings are auto-saved 30 s after the start; a write seen from 28 s on is that one, as long as the
  // frame loop runs. The whole run stays within the window tests' time limit.
  constexpr double AUTOSAVE_FROM = 28, DEADLINE = 75;
  const auto start = Clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  const pid_t pid = start_program(home, {{"EDITOR_PROFILE", "1"}}, {file.string()});
  ::Window w = 0;
  std::optional<x11shot::Shot> shot;
  double first_view = -1, autosave = -1;
  std::optional<fs::file_time_type> written;
  while (elapsed() < DEADLINE && (first_view < 0 || autosave < 0)) {
    // The file is made by the first save; a change of its time, or its appearance, is a write.
    std::error_code sec;
    const fs::file_time_type t = fs::last_write_time(settings, sec);
    const std::optional<fs::file_time_type> now = sec ? std::nullopt : std::optional(t);
    if (now != written && autosave < 0 && elapsed() >= AUTOSAVE_FROM) autosave = elapsed();
    written = now;
    if (!w) w = x.window_of(pid).value_or(0);
    if (w && first_view < 0) {
      shot = x.capture(w);
      if (!shot) w = 0;
      else if (coloured_pixels(*shot) > 200) first_view = elapsed();
    }
    ASSERT_NE(waitpid(pid, nullptr, WNOHANG), pid) << "the program ended early: " << read_text(home / "stderr.txt");
    ProgramDisplay::pause(100);
  }
  if (shot) x11shot::save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) / "many-layers-first-view.png");
  if (!w) w = x.window_of(pid).value_or(0);
  if (w) x.request_close(w);
  EXPECT_TRUE(wait_exit(pid, std::chrono::seconds(25)).has_value()) << "the program did not end";
  std::string worst, worst_view, worst_reduced;
  const int longest = longest_logged(home, "slow frame ([0-9]+) ms", worst);
  const int longest_view = longest_logged(home, "slow frame [0-9]+ ms: .*view ([0-9]+)", worst_view);
  const int longest_reduced = longest_logged(home, "slow frame [0-9]+ ms: .*reduced copy ([0-9]+)", worst_reduced);
  std::ofstream(fs::path(KESTRAVA_ARTEFACT_DIR) / "many-layers-window.txt")
      << "first view " << first_view << " s\nsettings auto-saved at " << autosave << " s\nlongest frame " << longest
      << " ms\n" << worst << "\nlongest view step " << longest_view << " ms\n" << worst_view
      << "\nlongest reduced copy upkeep " << longest_reduced << " ms\n" << worst_reduced << "\n";
  EXPECT_GT(autosave, 0) << "no auto-save of the settings while the file opened";
  // A few ms here; walking every layer per frame took 200 ms and more in every run.
  EXPECT_LT(longest_reduced, 100) << worst_reduced;
}

}  // namespace

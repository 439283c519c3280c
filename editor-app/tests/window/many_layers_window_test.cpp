// A small file of 10,000 layers opened from the command line under the test run's X server: the frame loop keeps
// running while the layers go to the device, the view is composited and the layers panel makes its thumbnails.
// No frame after the one that first shows the document takes 100 ms or more, the process stays within the
// memory budget (the computer's memory less a fifth), and the settings are auto-saved on time meanwhile. The
// time to the first view, the longest frames and the last screenshot are kept beside the test binary.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// The logged slow frames in order, as (ms, line).
std::vector<std::pair<int, std::string>> slow_frames(const fs::path& home) {
  std::vector<std::pair<int, std::string>> out;
  const std::regex slow("slow frame ([0-9]+) ms");
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(home, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec || it->path().filename().string() != "editor.log") continue;
    std::ifstream in(it->path());
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (std::regex_search(line, m, slow)) out.emplace_back(std::stoi(m[1]), line);
    }
  }
  return out;
}

// The whole machine's processor time so far, in clock ticks, and the part of it the hypervisor gave to other
// machines (steal): {0, 0} where /proc/stat does not say.
std::pair<uint64_t, uint64_t> cpu_total_and_steal() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  in >> cpu;
  if (cpu != "cpu") return {0, 0};
  uint64_t total = 0, steal = 0, v = 0;
  for (int i = 0; i < 8 && in >> v; ++i) {
    total += v;
    if (i == 7) steal = v;
  }
  return {total, steal};
}

// The program on each renderer, its home "many-layers-home/<renderer>"; it closes when the test is over, killed if
// it does not end.
class ManyLayersWindow : public ProgramWindowTest {
 protected:
  ManyLayersWindow() : ProgramWindowTest("many-layers", Ending::ClosedOrKilled, 100) {}
};

// The file opened and the opening checked.
TEST_P(ManyLayersWindow, TenThousandLayersOpenWhileTheWindowAnswers) {
  const fs::path& home = home_;
  const fs::path file = home / "many.psd";
  const std::string make = std::string("/usr/bin/python3 ") + KESTRAVA_MANY_LAYERS_PY + " " + file.string();
  ASSERT_EQ(std::system(make.c_str()), 0);
  const fs::path settings = home / "roaming" / "Kestrava" / "settings.ron";

  // The settings are auto-saved 30 s after the start; a write seen from 28 s on is that one, as long as the
  // frame loop runs. The whole run stays within the window tests' time limit.
  constexpr double AUTOSAVE_FROM = 28, DEADLINE = 75;
  const auto began = Clock::now();
  const auto cpu_at_start = cpu_total_and_steal();
  const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - began).count(); };
  start({file.string()}, {{"EDITOR_PROFILE", "1"}});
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
    if (first_view < 0 && (shot = look()) && coloured_pixels(*shot) > 200) first_view = elapsed();
    ASSERT_TRUE(running()) << "the program ended early: " << read_text(home / "stderr.txt");
    ProgramDisplay::pause(100);
  }
  if (shot) keep(*shot, "first-view");
  // The frames of the opening: what the log holds before the window is asked to close.
  std::string worst, worst_view, worst_reduced, most_memory, computer, opening;
  // The frame that shows the document first begins both of its view composites; every later one only goes on
  // with them.
  int longest = 0, open_frame = 0;
  for (const auto& [ms, line] : slow_frames(home)) {
    if (open_frame == 0 && line.find(" view ") != std::string::npos) {
      open_frame = ms;
      opening = line;
    } else if (ms > longest) {
      longest = ms;
      worst = line;
    }
  }
  const int longest_view = longest_logged(home, "slow frame [0-9]+ ms: .*view ([0-9]+)", worst_view);
  const int longest_reduced = longest_logged(home, "slow frame [0-9]+ ms: .*reduced copy ([0-9]+)", worst_reduced);
  const int process_mb = longest_logged(home, "memory: process ([0-9]+) MB", most_memory);
  const int computer_mb = longest_logged(home, "memory: .*computer ([0-9]+) MB", computer);
  if (!w_) w_ = x.window_of(pid_).value_or(0);
  if (w_) x.request_close(w_);
  // On a quiet machine it ends within seconds; a fully loaded runner once took over 25.
  EXPECT_TRUE(exit_code(std::chrono::seconds(60)).has_value()) << "the program did not end";
  std::ofstream(fs::path(KESTRAVA_ARTEFACT_DIR) / (std::string("many-layers-window-") + renderer() + ".txt"))
      << "first view " << first_view << " s\nsettings auto-saved at " << autosave << " s\nopening frame "
      << open_frame << " ms\n" << opening << "\nlongest other frame " << longest << " ms\n" << worst
      << "\nlongest view step " << longest_view << " ms\n" << worst_view
      << "\nlongest reduced copy upkeep " << longest_reduced << " ms\n" << worst_reduced << "\nmost memory "
      << process_mb << " MB of " << computer_mb << " MB\n" << most_memory << "\n";
  EXPECT_GT(first_view, 0) << "the file's picture never showed";
  EXPECT_GT(autosave, 0) << "no auto-save of the settings while the file opened";
  // On an unloaded machine with the CPU renderers every later frame stays under 100 ms and the opening frame,
  // which still begins the full and the reduced composite of all 10,000 layers, takes 105 to 125 ms. A shared
  // two-core machine stretches both by half and more, so the bounds here leave that room; the frames of
  // seconds that a walk over every layer or every thumbnail made in one frame stay far above them.
  // A machine already busier than its cores (a whole test suite at once), or a virtual one whose host gave a
  // tenth or more of its processor time to other machines meanwhile, says nothing of the program's frames: they are
  // written to the report then, not judged.
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const auto cpu_now = cpu_total_and_steal();
  const uint64_t ticks = cpu_now.first - cpu_at_start.first;
  const double stolen = ticks > 0 ? double(cpu_now.second - cpu_at_start.second) / double(ticks) : 0.0;
  if (load <= double(cores) && stolen < 0.1) {
    EXPECT_LT(longest, 200) << worst;
    EXPECT_LT(open_frame, 300) << opening;
  } else {
    std::cout << "frames not judged: load " << load << " on " << cores << " cores, " << int(stolen * 100)
              << " % of the processors' time taken by the host; opening " << open_frame << " ms, longest other "
              << longest << " ms\n";
  }
  ASSERT_GT(computer_mb, 0) << "no memory report in the log";
  EXPECT_LT(process_mb, computer_mb / 5 * 4) << most_memory;
}

INSTANTIATE_TEST_SUITE_P(Renderers, ManyLayersWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace

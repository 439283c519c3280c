// Open to first view: the program started on a 24 MP photo until the first frame that shows it (its profiling
// line "first view {} ms"), against `vips copy photo x.v` reading the same file; and start-up to the first frame
// of an empty window against `xdpyinfo` connecting to the same display (the process floor). Needs the X server
// of DISPLAY (scripts/bench under xvfb-run) and the program built beside this benchmark. Each is measured twice:
// a first start, every run with an empty cache folder (so the graphics driver compiles its shaders again), and a
// later start, every run with the cache folder one untimed start filled, as a user's second start finds it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "alternating.h"
#include "timing.h"
#include "vips_photo.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using bench_vips_photo::folder;
using bench_vips_photo::photo;
using bench_vips_photo::sh;

// Starts the program and waits for the line beginning with `want` on its standard error (the log's copy);
// false when it ends or 180 s pass first. The program is killed either way. `kept_cache`, when not empty, is the
// cache folder, kept between runs; else each run has an empty one.
bool run_until_line(const std::vector<std::string>& args, const std::string& want, const fs::path& kept_cache) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const fs::path home = folder() / ("home-" + std::to_string(std::rand()));
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("XDG_", 0) == 0 || v.rfind("EDITOR_", 0) == 0) continue;
    env_text.push_back(v);
  }
  // A fresh settings folder each time: no library, no recovery copies, no earlier window state.
  env_text.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  env_text.push_back("XDG_DATA_HOME=" + (home / "data").string());
  env_text.push_back("XDG_STATE_HOME=" + (home / "state").string());
  env_text.push_back("XDG_CACHE_HOME=" + (kept_cache.empty() ? home / "cache" : kept_cache).string());
  env_text.push_back("EDITOR_PROFILE=1");
  std::vector<char*> env, argv;
  for (std::string& v : env_text) env.push_back(v.data());
  env.push_back(nullptr);
  std::vector<std::string> arg_text = args;
  for (std::string& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  bool found = false;
  if (rc == 0) {
    std::string buffer;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (!found && std::chrono::steady_clock::now() < until) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
      if (n <= 0) break;
      buffer.append(chunk, size_t(n));
      size_t line_start = 0;
      for (size_t i = 0; i < buffer.size(); ++i) {
        if (buffer[i] != '\n') continue;
        if (buffer.compare(line_start, want.size(), want) == 0) found = true;
        line_start = i + 1;
      }
      buffer.erase(0, line_start);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  ::close(fds[0]);
  fs::remove_all(home);
  return found;
}

bool have_display() { return std::getenv("DISPLAY") && sh("xdpyinfo"); }

// The cache folder a later start finds: filled by one untimed start of `args`; empty for a first start.
fs::path cache_for(bool later_start, const std::vector<std::string>& args, const std::string& want) {
  if (!later_start) return {};
  const fs::path cache = folder() / "kept-cache";
  fs::remove_all(cache);
  fs::create_directories(cache);
  run_until_line(args, want, cache);
  return cache;
}

void open_to_view(benchmark::State& state, const std::string& ext, bool later_start) {
  if (!have_display()) return state.SkipWithError("no X display (run under xvfb-run)");
  if (!sh("command -v vips")) return state.SkipWithError("vips is not installed");
  const fs::path file = photo(ext);
  const fs::path copy = folder() / "x.v";
  const std::vector<std::string> args = {KESTRAVA_PROGRAM, file.string()};
  const fs::path cache = cache_for(later_start, args, "first view");
  bool ours_ok = true;
  bench_alternating::compare(
      state, [&] { ours_ok = run_until_line(args, "first view", cache) && ours_ok; },
      [&] { return sh("vips copy " + file.string() + " " + copy.string()); },
      [] { return "vips copy failed"; }, 3);
  if (!ours_ok) state.SkipWithError("the program did not show the photo");
  fs::remove(copy);
  if (!cache.empty()) fs::remove_all(cache);
}

// Until the display takes a connection again (at most 5 s): the X server refuses one now and then for a moment
// after a client it was drawing for is killed, and the next side must not be timed through that.
void settle_display() {
  for (int i = 0; i < 100 && !sh("xdpyinfo"); ++i) ::usleep(50000);
}

void start_to_first_frame(benchmark::State& state, bool later_start) {
  if (!have_display()) return state.SkipWithError("no X display (run under xvfb-run)");
  bool ours_ok = true, ref_ok = true;
  std::vector<double> ours, ref;
  const fs::path cache = cache_for(later_start, {KESTRAVA_PROGRAM}, "first frame");
  const auto run_ours = [&] { ours_ok = run_until_line({KESTRAVA_PROGRAM}, "first frame", cache) && ours_ok; };
  const auto run_ref = [&] { ref_ok = sh("xdpyinfo") && ref_ok; };
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      // Alternating which side goes first, each on a display that takes connections.
      for (int side = 0; side < 2; ++side) {
        settle_display();
        if ((side == 0) == (i % 2 == 0)) ours.push_back(bench_timing::seconds(run_ours));
        else ref.push_back(bench_timing::seconds(run_ref));
      }
    }
    state.SetIterationTime(bench_timing::median(ours));
  }
  if (!cache.empty()) fs::remove_all(cache);
  if (!ours_ok) return state.SkipWithError("the program drew no frame");
  if (!ref_ok) return state.SkipWithError("xdpyinfo failed");
  state.counters["ours_ms"] = bench_timing::median(ours) * 1e3;
  state.counters["ref_ms"] = bench_timing::median(ref) * 1e3;
  state.counters["ratio"] = bench_timing::median(ours) / bench_timing::median(ref);
}

}  // namespace

BENCHMARK_CAPTURE(open_to_view, jpeg_24mp, std::string("jpg"), false)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(open_to_view, png_24mp, std::string("png"), false)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(open_to_view, tiff_24mp, std::string("tif"), false)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(open_to_view, jpeg_24mp_later_start, std::string("jpg"), true)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(open_to_view, png_24mp_later_start, std::string("png"), true)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(open_to_view, tiff_24mp_later_start, std::string("tif"), true)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(start_to_first_frame, first_start, false)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(start_to_first_frame, later_start, true)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

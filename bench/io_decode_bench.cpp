// Opening a 24 MP photo as a document with its reduced copy (the open job's body: decode, conversion into
// tiles, reduced copy), each open in a fresh child process as at the program's start, timed by the child
// itself; alternated with `vips copy photo x.v` of the same file. Counters: ours_ms, vips_ms (medians) and
// their ratio.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "io/open_job.h"
#include "timing.h"

namespace fs = std::filesystem;

namespace {

struct Folder {
  fs::path path = fs::temp_directory_path() / ("kestrava-bench-decode-" + std::to_string(::getpid()));
  Folder() { fs::create_directories(path); }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& folder() {
  static const Folder dir;
  return dir.path;
}

bool sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// A 6000 x 4000 photo-like picture (smooth shapes and fine noise) made by libvips, in the format `ext` names.
fs::path photo(const std::string& ext) {
  const std::string d = folder().string();
  const fs::path base = folder() / "base.v";
  if (!fs::exists(base)) {
    sh("vips gaussnoise " + d + "/n.v 6000 4000 --mean 128 --sigma 30");
    sh("vips xyz " + d + "/xy.v 6000 4000");
    sh("vips linear " + d + "/xy.v " + d + "/g.v \"0.02 0.03\" \"0 0\"");
    sh("vips extract_band " + d + "/g.v " + d + "/gx.v 0");
    sh("vips add " + d + "/n.v " + d + "/gx.v " + d + "/s.v");
    sh("vips cast " + d + "/s.v " + d + "/s8.v uchar");
    sh("vips bandjoin \"" + d + "/s8.v " + d + "/n.v " + d + "/s8.v\" " + d + "/j.v");
    sh("vips cast " + d + "/j.v " + base.string() + " uchar");
  }
  const fs::path out = folder() / ("photo." + ext);
  if (!fs::exists(out)) sh("vips copy " + base.string() + " " + out.string() + (ext == "jpg" ? "[Q=90]" : ""));
  return out;
}

// Milliseconds of one open in a fresh child process; negative when it failed.
double open_in_child(const fs::path& file) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    io::OpenRequest req;
    req.path = file;
    req.file_name = file.filename().string();
    const auto t0 = std::chrono::steady_clock::now();
    io::OpenOutcome out = io::run_open(req);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!std::holds_alternative<io::ImageOpened>(out)) ms = -1;
    const bool sent = ::write(fds[1], &ms, sizeof ms) == sizeof ms;
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return -1;
  }
  double ms = -1;
  if (::read(fds[0], &ms, sizeof ms) != sizeof ms) ms = -1;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

void open_photo(benchmark::State& state, const std::string& ext) {
  const fs::path file = photo(ext);
  const std::string vips = "vips copy " + file.string() + " " + (folder() / "x.v").string();
  std::vector<double> ours, theirs;
  bool ok = true;
  for (auto _ : state) {
    for (int i = 0; i < 7; ++i) {
      double a = 0, b = 0;
      const auto ref = [&] { b = bench_timing::seconds([&] { ok = sh(vips) && ok; }) * 1e3; };
      if (i % 2) ref();
      a = open_in_child(file);
      if (i % 2 == 0) ref();
      ok = ok && a >= 0;
      ours.push_back(a);
      theirs.push_back(b);
    }
    state.SetIterationTime(bench_timing::median(ours) / 1e3);
  }
  if (!ok) state.SkipWithError("the open or vips failed");
  state.counters["ours_ms"] = bench_timing::median(ours);
  state.counters["vips_ms"] = bench_timing::median(theirs);
  state.counters["ratio"] = bench_timing::median(ours) / bench_timing::median(theirs);
}

void BM_OpenJpeg(benchmark::State& s) { open_photo(s, "jpg"); }
void BM_OpenPng(benchmark::State& s) { open_photo(s, "png"); }
void BM_OpenTiff(benchmark::State& s) { open_photo(s, "tif"); }

}  // namespace

BENCHMARK(BM_OpenJpeg)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_OpenPng)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_OpenTiff)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

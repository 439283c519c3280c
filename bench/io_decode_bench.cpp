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
#include "vips_photo.h"

namespace fs = std::filesystem;

namespace {

using bench_vips_photo::folder;
using bench_vips_photo::photo;
using bench_vips_photo::sh;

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

// A 24 MP (6000 x 4000) Bayer DNG from the project's synthetic DNG writer developed to a 16-bit uncompressed TIFF
// as a whole process from the file on disk, by three programs in the same run:
// - Kestrava: this binary started again as a child, which reads the file, opens it with the settings a raw opens
//   with (developed at full size on the GPU) and writes it as the library's batch export does (sRGB, 16 bits);
// - darktable-cli and rawtherapee-cli (Debian packages) with their default processing, each with a configuration
//   folder of its own made new for the run, so no user's settings or caches count.
// Every side runs once untimed first (which also puts the file in the page cache for all), then the timed rounds
// take turns at which side goes first. Each side's time, processor time and peak resident size are the child's
// own (wait4), the system's share of the processor time apart (the page faults of fresh memory, mostly); the
// counters are medians, with Kestrava's ratios to the faster peer and to each, and the load.
// Pin the run with taskset (`taskset -c 0-2 bench_develop_peers_bench`): the children inherit the processors.
// A second benchmark runs Kestrava's side alone at 24 and 100 MP for its peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "synthetic_dng.h"
#include "catalog/jobs.h"
#include "io/image_writer.h"
#include "io/raw_open.h"
#include "machine_load.h"
#include "raw_handover.h"
#include "run_command.h"
#include "timing.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* KESTRAVA_CHILD = "--develop-as-kestrava";

// Wall and processor seconds since the last mark, the process's and the calling thread's apart: where a phase
// leaves the other processors idle, its thread's time is near its wall time.
class PhaseClock {
 public:
  std::string mark(const char* phase) {
    const Now n = now();
    char line[160];
    std::snprintf(line, sizeof line, "%s %.0f ms (processor %.0f, this thread %.0f); ", phase,
                  (n.wall - last_.wall) * 1e3, (n.process - last_.process) * 1e3, (n.thread - last_.thread) * 1e3);
    last_ = n;
    return line;
  }

 private:
  struct Now {
    double wall, process, thread;
  };
  static double seconds_of(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
  }
  static Now now() {
    rusage p{}, t{};
    getrusage(RUSAGE_SELF, &p);
    getrusage(RUSAGE_THREAD, &t);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(), seconds_of(p),
            seconds_of(t)};
  }
  Now last_ = now();
};

// The child's work: what the program does with one raw of a batch export to a 16-bit TIFF. Its phases' times go
// to the log.
int develop_as_kestrava(const fs::path& in, const fs::path& out) {
  PhaseClock clock;
  std::string phases = "phases: ";
  auto bytes = io::read_raw_file(in);
  phases += clock.mark("read");
  if (!bytes) {
    std::fprintf(stderr, "read: %s\n", bytes.error().message.c_str());
    return 1;
  }
  const RawJobSteps steps = raw_adapter::job_steps();
  // As the library's reader of a batch export does, only the document is kept: the decoded photo goes before
  // the export.
  std::optional<Document> document;
  {
    auto opened = io::open_raw_document(in, std::move(*bytes), "RAW", steps, {}, nullptr);
    if (!opened) {
      std::fprintf(stderr, "open: %s\n", opened.error().message.c_str());
      return 1;
    }
    document = std::move(opened->document);
  }
  phases += clock.mark("open");
  const library::ExportSettings tiff16{0, io::OutputFormat::Tiff, 1};
  if (auto written = library::export_photo(*document, out, tiff16); !written) {
    std::fprintf(stderr, "export: %s\n", written.error().message.c_str());
    return 1;
  }
  phases += clock.mark("export");
  std::fprintf(stderr, "%s\n", phases.c_str());
  return 0;
}

struct Side {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::string> env;
  fs::path output, log;
  std::vector<double> seconds, cpu_seconds, system_seconds, peak_bytes;
  bool failed = false;
};

// The last line the side printed, to say why it failed.
std::string last_line(const fs::path& log) {
  std::ifstream f(log);
  std::string line, last;
  while (std::getline(f, line))
    if (!line.empty()) last = line;
  return last;
}

// One run of the side, its output removed first: a run counts only with a whole 16-bit RGB TIFF written (a peer
// may crop a few pixels at the border for its demosaic).
bench_command::Measured run_side(const Side& s) {
  std::error_code ec;
  fs::remove(s.output, ec);
  bench_command::Measured m = bench_command::launcher().run(s.args, s.env, s.log.string());
  const uintmax_t bytes = fs::file_size(s.output, ec);
  m.ok = m.ok && !ec && bytes >= uintmax_t(5900) * 3900 * 3 * 2;
  return m;
}

// A peer's configuration, cache and home folders, all new and inside the run's folder.
std::vector<std::string> fresh_home(const fs::path& dir) {
  for (const char* sub : {"home", "config", "cache", "data"}) fs::create_directories(dir / sub);
  return {"HOME=" + (dir / "home").string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
          "XDG_CACHE_HOME=" + (dir / "cache").string(), "XDG_DATA_HOME=" + (dir / "data").string()};
}

void BM_DevelopToTiff16_vs_Darktable_RawTherapee(benchmark::State& state) {
  const bench_load::Watch load(__func__);
  const fs::path run = fs::temp_directory_path() / ("kestrava-develop-peers-" + std::to_string(getpid()));
  fs::remove_all(run);
  fs::create_directories(run);
  const fs::path photo = run / "photo.dng";
  std::string made;
  if (synthetic_dng::write("6000 4000", photo, &made) != 0) {
    state.SkipWithError(("make_dng failed: " + made).c_str());
    return;
  }
  std::vector<Side> sides(3);
  Side& ours = sides[0];
  ours.name = "kestrava";
  ours.output = run / "kestrava.tif";
  ours.args = {fs::read_symlink("/proc/self/exe").string(), KESTRAVA_CHILD, photo.string(), ours.output.string()};
  Side& dt = sides[1];
  dt.name = "darktable";
  dt.output = run / "darktable.tif";
  dt.env = fresh_home(run / "darktable-home");
  // The output format's settings only: 16 bits a sample, uncompressed, as the other sides write.
  dt.args = {"darktable-cli", photo.string(), dt.output.string(), "--core",
             "--configdir", (run / "darktable-home" / "config" / "darktable").string(),
             "--cachedir", (run / "darktable-home" / "cache" / "darktable").string(),
             "--conf", "plugins/imageio/format/tiff/bpp=16", "--conf", "plugins/imageio/format/tiff/compress=0"};
  Side& rt = sides[2];
  rt.name = "rawtherapee";
  rt.output = run / "rawtherapee.tif";
  rt.env = fresh_home(run / "rawtherapee-home");
  // -d: the default processing profile; -t: uncompressed TIFF; -b16: 16 bits; -Y: overwrite.
  rt.args = {"rawtherapee-cli", "-o", rt.output.string(), "-t", "-b16", "-Y", "-d", "-c", photo.string()};
  for (Side& s : sides) s.log = run / (s.name + ".log");

  std::string failure;
  const auto once = [&](Side& s, bool timed) {
    if (s.failed) return;
    const bench_command::Measured m = run_side(s);
    if (!m.ok) {
      s.failed = true;
      failure += s.name + " failed (" + last_line(s.log) + "); ";
      return;
    }
    if (!timed) return;
    s.seconds.push_back(m.seconds);
    s.cpu_seconds.push_back(m.cpu_seconds);
    s.system_seconds.push_back(m.system_seconds);
    s.peak_bytes.push_back(m.peak_bytes);
  };
  for (Side& s : sides) once(s, false);
  size_t round = 0;
  for (auto _ : state) {
    bench_timing::rotated_round(round++, {[&] { once(ours, true); }, [&] { once(dt, true); },
                                          [&] { once(rt, true); }});
    if (!ours.seconds.empty()) state.SetIterationTime(ours.seconds.back());
  }
  fs::remove_all(run);
  load.report(state);
  if (!failure.empty()) {
    state.SkipWithError(("scripts/deps installs the peers; " + failure).c_str());
    return;
  }
  using bench_timing::median;
  for (const Side& s : sides) {
    state.counters[s.name + "_s"] = median(s.seconds);
    state.counters[s.name + "_cpu_s"] = median(s.cpu_seconds);
    state.counters[s.name + "_sys_s"] = median(s.system_seconds);
    state.counters[s.name + "_peak_GB"] = median(s.peak_bytes) / 1e9;
  }
  const double k = median(ours.seconds), d = median(dt.seconds), r = median(rt.seconds);
  state.counters["ratio_to_faster_peer"] = k / std::min(d, r);
  state.counters["ratio_to_darktable"] = k / d;
  state.counters["ratio_to_rawtherapee"] = k / r;
  state.counters["peak_ratio_to_darktable"] = median(ours.peak_bytes) / median(dt.peak_bytes);
  state.counters["peak_ratio_to_rawtherapee"] = median(ours.peak_bytes) / median(rt.peak_bytes);
}
BENCHMARK(BM_DevelopToTiff16_vs_Darktable_RawTherapee)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(6);

// Kestrava's side alone at a photo size the arguments give (24 and 100 MP): its whole process's peak resident
// size, the figure a laptop's memory has to hold, in GB and in bytes a pixel, with its time. The file is written
// and developed once untimed first; each round's figures are the child's own (wait4).
void BM_DevelopToTiff16_PeakMemory(benchmark::State& state) {
  const bench_load::Watch load(__func__);
  const uint64_t width = uint64_t(state.range(0)), height = uint64_t(state.range(1));
  const fs::path run = fs::temp_directory_path() / ("kestrava-develop-memory-" + std::to_string(getpid()));
  fs::remove_all(run);
  fs::create_directories(run);
  const fs::path photo = run / "photo.dng";
  std::string made;
  if (synthetic_dng::write(std::to_string(width) + " " + std::to_string(height), photo, &made) != 0) {
    state.SkipWithError(("make_dng failed: " + made).c_str());
    return;
  }
  Side ours;
  ours.name = "kestrava";
  ours.output = run / "kestrava.tif";
  ours.log = run / "kestrava.log";
  ours.args = {fs::read_symlink("/proc/self/exe").string(), KESTRAVA_CHILD, photo.string(), ours.output.string()};
  bool failed = !run_side(ours).ok;
  if (!failed)
    for (auto _ : state) {
      const bench_command::Measured m = run_side(ours);
      if (!m.ok) {
        failed = true;
        break;
      }
      ours.seconds.push_back(m.seconds);
      ours.peak_bytes.push_back(m.peak_bytes);
      state.SetIterationTime(m.seconds);
    }
  const std::string why = last_line(ours.log);
  fs::remove_all(run);
  load.report(state);
  if (failed || ours.peak_bytes.empty()) {
    state.SkipWithError(("kestrava failed: " + why).c_str());
    return;
  }
  using bench_timing::median;
  state.counters["megapixels"] = double(width * height) / 1e6;
  state.counters["kestrava_s"] = median(ours.seconds);
  state.counters["kestrava_peak_GB"] = median(ours.peak_bytes) / 1e9;
  state.counters["kestrava_peak_max_GB"] = *std::max_element(ours.peak_bytes.begin(), ours.peak_bytes.end()) / 1e9;
  state.counters["bytes_a_pixel"] = median(ours.peak_bytes) / double(width * height);
}
BENCHMARK(BM_DevelopToTiff16_PeakMemory)
    ->Args({6000, 4000})
    ->Args({12240, 8160})
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace

// The benchmark's own binary is also Kestrava's side of the comparison, started as a child with its file names.
int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == KESTRAVA_CHILD) return develop_as_kestrava(argv[2], argv[3]);
  bench_command::launcher();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

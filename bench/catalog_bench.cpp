// Adding photos to an empty catalog: the rows (scan, fingerprints, batches), then every thumbnail made by
// library::make_thumbnail, beside `vipsthumbnail -s 384` of the same files over all cores in the same run.
// The photos are 3000 x 2000 JPEG at quality 90, one in ten a PNG or a 16-bit TIFF; they are made once into
// $KESTRAVA_BENCH_DIR (default /tmp/kestrava-catalog-bench). KESTRAVA_BENCH_PHOTOS sets their number (1000).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "catalog/database.h"
#include "catalog/import.h"
#include "catalog/thumbnail.h"
#include "platform/threads.h"

namespace fs = std::filesystem;

namespace {

fs::path bench_dir() {
  const char* d = std::getenv("KESTRAVA_BENCH_DIR");
  return d ? fs::path(d) : fs::path("/tmp/kestrava-catalog-bench");
}

int photo_count() {
  const char* n = std::getenv("KESTRAVA_BENCH_PHOTOS");
  return n ? std::max(1, std::atoi(n)) : 1000;
}

fs::path photos() {
  fs::path dir = bench_dir() / ("photos-" + std::to_string(photo_count()));
  if (fs::exists(dir / "complete")) return dir;
  fs::create_directories(dir);
  // One base picture per format, copied with a different tail so that every file has its own fingerprint.
  const fs::path jpg = dir / "base.jpg.src", png = dir / "base.png.src", tif = dir / "base.tif.src";
  if (std::system(("convert -size 3000x2000 plasma:fractal -seed 7 -quality 90 jpg:" + jpg.string()).c_str())) {
  }
  if (std::system(("convert -size 3000x2000 plasma:fractal -seed 8 png:" + png.string()).c_str())) {
  }
  if (std::system(("convert -size 3000x2000 plasma:fractal -seed 9 -depth 16 tif:" + tif.string()).c_str())) {
  }
  for (int i = 0; i < photo_count(); ++i) {
    const bool other = i % 10 == 9;
    const fs::path& src = !other ? jpg : (i % 20 == 9 ? png : tif);
    const char* ext = !other ? ".jpg" : (i % 20 == 9 ? ".png" : ".tif");
    fs::path dst = dir / ("photo_" + std::to_string(10000 + i) + ext);
    fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
    if (!other) {
      // Bytes after the JPEG's end marker are ignored by decoders and make the fingerprint unique.
      std::FILE* f = std::fopen(dst.c_str(), "ab");
      std::fprintf(f, "%d", i);
      std::fclose(f);
    }
  }
  std::FILE* done = std::fopen((dir / "complete").c_str(), "w");
  if (done) std::fclose(done);
  return dir;
}

void BM_AddFolderRowsThenThumbnails(benchmark::State& state) {
  const fs::path dir = photos();
  std::vector<fs::path> files;
  library::scan_folder(dir, 0, files);
  const unsigned cores = std::max(2u, platform::processor_count());
  for (auto _ : state) {
    const fs::path db = bench_dir() / "catalog.sqlite";
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(db.string() + s);
    auto conn = catalog::open(db);
    if (!conn) {
      state.SkipWithError("catalog not opened");
      return;
    }
    catalog::Catalog cat(std::move(*conn));
    auto t0 = std::chrono::steady_clock::now();
    library::JobProgress progress;
    library::add_folders_job(cat, {dir}, progress);
    auto t1 = std::chrono::steady_clock::now();
    std::atomic<size_t> next{0}, made{0};
    std::vector<std::thread> threads;
    for (unsigned k = 0; k < cores; ++k)
      threads.emplace_back([&] {
        for (size_t i; (i = next++) < files.size();)
          if (library::make_thumbnail(cat, files[i])) ++made;
      });
    for (auto& t : threads) t.join();
    auto t2 = std::chrono::steady_clock::now();
    const fs::path out = bench_dir() / "vips-out";
    fs::remove_all(out);
    fs::create_directories(out);
    const std::string cmd = "cd '" + dir.string() + "' && ls photo_* | xargs -P " + std::to_string(cores) +
                            " -n 8 vipsthumbnail -s 384 -o '" + out.string() + "/%s.jpg' 2>/dev/null";
    auto t3 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str())) {
    }
    auto t4 = std::chrono::steady_clock::now();
    const double rows = std::chrono::duration<double>(t1 - t0).count();
    const double thumbs = std::chrono::duration<double>(t2 - t1).count();
    const double vips = std::chrono::duration<double>(t4 - t3).count();
    state.counters["photos"] = static_cast<double>(files.size());
    state.counters["rows_s"] = rows;
    state.counters["thumbs_s"] = thumbs;
    state.counters["thumbs_made"] = static_cast<double>(made.load());
    state.counters["vips_s"] = vips;
    state.counters["rows_over_vips"] = rows / vips;
    state.counters["thumbs_over_vips"] = thumbs / vips;
  }
}
BENCHMARK(BM_AddFolderRowsThenThumbnails)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

// Saving and reopening a 6000 x 4000 16-bit layered document of 20 layers (zip with prediction), next to
// writing and reading the same pixel bytes as an uncompressed 16-bit TIFF with libtiff in the same run: the
// counter x_tiff is our time divided by the TIFF time (below 1 is faster). The Save at 16 and 8 bits also
// against ImageMagick writing the same layers as a PSD with RLE from its own pixel cache, timed alternately
// (ratio below 1: Kestrava is faster). Also the quick merged-image read of library thumbnails on an export of
// the document.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "alternating.h"
#include "run_command.h"
#include "document/composite_cpu.h"
#include "psd/psd_reader.h"
#include "psd/psd_save.h"
#include "raster/sample_image.h"

namespace {

constexpr uint64_t W = 6000, H = 4000, LAYERS = 20, BAND_TILES = 4;

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

struct Fixture {
  std::filesystem::path dir;
  Document doc;
  std::vector<PixelRect> bands;
  double tiff_write = 0, tiff_read = 0;

  Fixture() {
    dir = std::filesystem::temp_directory_path() / ("kestrava-psd-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const RasterRgba16 photo = to_rgba16(sample_image(W, H));
    doc.width = W;
    doc.height = H;
    // Each layer holds the photo in a band of 4 tile rows (1024 rows) at its own height, transparent
    // elsewhere, so the 20 layers are distinct without holding 20 full copies.
    const RasterRgba16 clear = RasterRgba16::filled(W, H, Rgba16{});
    for (uint64_t i = 0; i < LAYERS; ++i) {
      RasterRgba16 px = clear;
      const uint64_t t0 = (i * 3) % (photo.tiles_y - BAND_TILES + 1);
      for (uint64_t ty = t0; ty < t0 + BAND_TILES; ++ty)
        for (uint64_t tx = 0; tx < photo.tiles_x; ++tx) px.share_tile_from(photo, ty * photo.tiles_x + tx);
      bands.push_back(PixelRect{0, t0 * 256, W, std::min(H, (t0 + BAND_TILES) * 256)});
      Layer l;
      l.id = i + 1;
      l.name = "layer " + std::to_string(i + 1);
      l.kind = std::move(px);
      l.opacity = 0.9f;
      doc.layers.push_back(std::move(l));
    }
    doc.next_id = LAYERS + 1;
    if (!psd::save_document_psd(doc, dir / "doc.psd", true, std::nullopt)) std::abort();
    const auto comp = document::composite_tiles(doc, 0, doc.layers.size());
    if (!comp || !psd::write_psd_atomic(doc, &comp->image, nullptr, dir / "export.psd", true)) std::abort();
    tiff_write = median([&] { write_tiff(); });
    tiff_read = median([&] { read_tiff(); });
  }
  // The layers in ImageMagick's own pixel cache format (read by mapping the file), written once, and the
  // command that writes them as a layered PSD with RLE over a white merged image, as the Save writes it.
  std::vector<std::string> magick_command(bool sixteen) {
    if (magick_layers.empty()) {
      // The system's resource policy would send ImageMagick's pixels of 20 layers to a disk cache or refuse
      // them: a policy of this run lets it work in memory, as the Save does.
      {
        std::FILE* p = std::fopen((dir / "policy.xml").c_str(), "w");
        if (!p) std::abort();
        std::fputs("<policymap>\n <policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>\n"
                   " <policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
                   " <policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/>\n</policymap>\n",
                   p);
        std::fclose(p);
        setenv("MAGICK_CONFIGURE_PATH", dir.c_str(), 1);
      }
      const std::string convert = magick();
      std::vector<uint16_t> row(W * 4);
      std::vector<Rgba16> px(W);
      for (uint64_t i = 0; i < LAYERS; ++i) {
        const PixelRect b = bands[i];
        const std::filesystem::path raw = dir / "layer.raw";
        std::FILE* f = std::fopen(raw.c_str(), "wb");
        if (!f) std::abort();
        const RasterRgba16& r = *doc.layers[i].pixels();
        for (uint64_t y = b.y0; y < b.y1; ++y) {
          r.read_row(y, px.data());
          for (uint64_t x = 0; x < W; ++x)
            for (int c = 0; c < 4; ++c) row[4 * x + c] = px[x][c];
          std::fwrite(row.data(), 2, row.size(), f);
        }
        std::fclose(f);
        const std::string mpc = (dir / ("layer" + std::to_string(i) + ".mpc")).string();
        const std::string size = std::to_string(W) + "x" + std::to_string(b.y1 - b.y0);
        if (!run({convert, "-size", size, "-depth", "16", "-endian", "LSB", "rgba:" + raw.string(), "-repage",
                  std::to_string(W) + "x" + std::to_string(H) + "+0+" + std::to_string(b.y0), mpc}))
          return {};
        magick_layers.push_back(mpc);
      }
    }
    std::vector<std::string> a = {magick(), "-size", std::to_string(W) + "x" + std::to_string(H), "xc:white"};
    a.insert(a.end(), magick_layers.begin(), magick_layers.end());
    a.insert(a.end(), {"-depth", sixteen ? "16" : "8", "-compress", "RLE", (dir / "magick.psd").string()});
    return a;
  }
  static std::string magick() { return access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert"; }
  static bool run(const std::vector<std::string>& args) { return bench_command::run(args); }
  std::vector<std::string> magick_layers;

  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  template <class F>
  static double median(F&& f) {
    double t[3];
    for (double& s : t) {
      const auto start = std::chrono::steady_clock::now();
      f();
      s = seconds_since(start);
    }
    std::sort(t, t + 3);
    return t[1];
  }

  // One page per layer: its band as RGBA 16-bit, uncompressed, the bytes the layer's channels hold.
  void write_tiff() {
    TIFF* t = TIFFOpen((dir / "same.tif").c_str(), "w");
    if (!t) std::abort();
    std::vector<uint16_t> row(W * 4);
    std::vector<Rgba16> px(W);
    for (uint64_t i = 0; i < LAYERS; ++i) {
      const PixelRect b = bands[i];
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(W));
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(b.y1 - b.y0));
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
      const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
      TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
      const RasterRgba16& r = *doc.layers[i].pixels();
      for (uint64_t y = b.y0; y < b.y1; ++y) {
        r.read_row(y, px.data());
        for (uint64_t x = 0; x < W; ++x)
          for (int c = 0; c < 4; ++c) row[4 * x + c] = px[x][c];
        if (TIFFWriteScanline(t, row.data(), uint32_t(y - b.y0), 0) < 0) std::abort();
      }
      TIFFWriteDirectory(t);
    }
    TIFFClose(t);
  }
  void read_tiff() {
    TIFF* t = TIFFOpen((dir / "same.tif").c_str(), "r");
    if (!t) std::abort();
    std::vector<uint8_t> row(TIFFScanlineSize64(t));
    uint64_t sum = 0;
    do {
      uint32_t h = 0;
      TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
      for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(t, row.data(), y, 0) < 0) std::abort();
        sum += row[0];
      }
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    benchmark::DoNotOptimize(sum);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_PsdSave16Zip(benchmark::State& state) {
  Fixture& f = fixture();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto r = psd::save_document_psd(f.doc, f.dir / "save.psd", true, std::nullopt);
    total += seconds_since(start);
    if (!r) state.SkipWithError(r.error().message.c_str());
  }
  state.counters["x_tiff"] = total / double(state.iterations()) / f.tiff_write;
  state.counters["tiff_ms"] = f.tiff_write * 1000.0;
}

// The Save against ImageMagick's PSD writer on the same layers, alternately; range(0) is the depth.
void BM_PsdSaveVsMagick(benchmark::State& state) {
  Fixture& f = fixture();
  const bool sixteen = state.range(0) == 16;
  const std::vector<std::string> cmd = f.magick_command(sixteen);
  if (cmd.empty()) {
    state.SkipWithError("ImageMagick could not take the layers");
    return;
  }
  bool saved = true;
  bench_alternating::compare(
      state, [&] { saved = psd::save_document_psd(f.doc, f.dir / "save.psd", sixteen, std::nullopt).ok() && saved; },
      [&] { return Fixture::run(cmd); }, [] { return "ImageMagick failed"; }, 3);
  if (!saved) state.SkipWithError("the save failed");
}

void BM_PsdOpen16Zip(benchmark::State& state) {
  Fixture& f = fixture();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto r = psd::read_psd(f.dir / "doc.psd", "Background");
    total += seconds_since(start);
    if (!r) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
  state.counters["x_tiff"] = total / double(state.iterations()) / f.tiff_read;
  state.counters["tiff_ms"] = f.tiff_read * 1000.0;
}

void BM_PsdThumbnailRead(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    psd::QuickMerged q = psd::quick_merged_document(f.dir / "export.psd");
    if (!q.ok() || !q->has_value()) state.SkipWithError("no thumbnail document");
    benchmark::DoNotOptimize(q);
  }
}

}  // namespace

BENCHMARK(BM_PsdSave16Zip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PsdSaveVsMagick)->Arg(16)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_PsdOpen16Zip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PsdThumbnailRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

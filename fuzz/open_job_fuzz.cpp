// The whole open job on a file, as the program runs it when a file is opened or placed: the bytes are written
// to a file and opened through `run_open`, with the PSD reader the program hands in. The first byte picks the
// file's extension (the job decides by name as well as content), the second whether it opens as a new
// document or is placed into a small document of some space and mode; the rest is the file.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>

#include "io/open_job.h"
#include "io/opened_image.h"
#include "psd/psd_reader.h"

namespace fs = std::filesystem;

namespace {

const fs::path& work_folder() {
  static const fs::path dir = [] {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path d = base / ("kestrava-open-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

Result<io::PsdRead> read_psd_as_the_program_does(const fs::path& path, const std::string& background) {
  auto read = psd::read_psd(path, background);
  if (!read) return fail(std::move(read).error());
  io::PsdRead out;
  out.document = std::move(read->document);
  out.sixteen_bit = read->sixteen_bit;
  const auto counters = read->report.counters();
  for (size_t i = 0; i < counters.size(); ++i)
    if (counters[i] > 0) out.warnings.emplace_back(psd::PsdImportReport::key(i), counters[i]);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    // A budget that keeps the fuzzer under its memory and time limits (about a million pixels); real opens take
    // theirs from the machine.
    io::set_memory_budget_for_tests(24ull << 20);
    io::preview_target.store(256);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(work_folder(), ec);
    });
    return true;
  }();
  (void)once;
  if (size < 2) return 0;
  static constexpr std::array<const char*, 12> EXT = {".png", ".jpg", ".tif", ".webp", ".psd", ".ppm",
                                                      ".pgm", ".bmp", ".qoi", ".pam", ".dat", ".TIFF"};
  const fs::path path = work_folder() / (std::string("f") + EXT[data[0] % EXT.size()]);
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 2 && std::fwrite(data + 2, 1, size - 2, f) != size - 2) std::abort();
    std::fclose(f);
  }
  io::OpenRequest req;
  req.file_name = path.filename().string();
  req.path = path;
  req.read_psd = read_psd_as_the_program_does;
  // Placing a PSD composites its layers (on the GPU when there is one); only images are placed here.
  const bool place = (data[1] & 1) && !io::looks_like_psd(path);
  if (place) {
    req.target_id = 7;
    req.fit_width = req.layer_width = 48;
    req.fit_height = req.layer_height = 32;
    req.target_space = uint8_t(((data[1] >> 1) & 7) % 5);  // 4 is not a space: refused
    req.target_mode = uint8_t((data[1] >> 4) % 4);
  }
  io::OpenOutcome out = io::run_open(req);
  if (const auto* im = std::get_if<io::ImageOpened>(&out)) {
    if (im->document.width == 0 || im->document.height == 0 || im->document.layers.empty()) std::abort();
  } else if (const auto* p = std::get_if<io::Placed>(&out)) {
    if (p->pixels.width != 48 || p->pixels.height != 32) std::abort();
  }
  std::error_code ec;
  fs::remove(path, ec);
  return 0;
}

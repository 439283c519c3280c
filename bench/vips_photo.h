#pragma once
// The 6000 x 4000 photo-like picture (smooth shapes and fine noise) that the open benchmarks read, made by libvips
// in each format once per run, in a folder of the run's own that is removed when the benchmark ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench_vips_photo {

namespace fs = std::filesystem;

struct Folder {
  fs::path path = fs::temp_directory_path() / ("kestrava-bench-photos-" + std::to_string(::getpid()));
  Folder() { fs::create_directories(path); }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

inline const fs::path& folder() {
  static const Folder dir;
  return dir.path;
}

inline bool sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// The picture as "photo.<ext>" (JPEG at quality 90; TIFF uncompressed, as `vips copy` writes it).
inline fs::path photo(const std::string& ext) {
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

}  // namespace bench_vips_photo

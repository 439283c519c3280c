// Writes a synthetic raw photograph as a DNG 1.4 file, for the tests and benchmarks of raw files.
//
//   make_dng WIDTH HEIGHT OUT.dng             Bayer CFA, RGGB, one sample a pixel
//   make_dng --linear WIDTH HEIGHT OUT.dng    LinearRaw (demosaiced), three samples a pixel
//   options: --full-range (black 0, white 65535: samples black-subtracted and scaled), --iso N (noise, default
//            400), --ev N (a bracket's frame: N whole stops more light, -6 to 6, the exposure time 1/250 s times
//            2^N), --seed N (noise seed, default 1), --rows-per-strip N (default 32); --band N is accepted for
//            older callers and changes nothing.
//
// Samples are 14-bit (black 512, white 16383) in 16-bit words unless --full-range is given; a 100 % white
// reflector sits at half the raw range. The same arguments always give the same bytes, whatever the number of
// threads. A summary line goes to standard output.
#include <tbb/blocked_range.h>
#include <tbb/combinable.h>
#include <tbb/parallel_for.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "camera.h"
#include "dng_file.h"
#include "scene.h"
#include "sensor.h"

namespace {

// Brackets reach six stops either side: 1/16000 s to 1/4 s.
constexpr int MAX_EV = 6;

struct Args {
  int width = 0, height = 0;
  std::string out;
  bool linear = false, full_range = false;
  double iso = 400;
  int64_t seed = 1;
  int rows_per_strip = 32;
  int ev = 0;
};

[[noreturn]] void usage_error(const std::string& why) {
  std::fprintf(stderr,
               "usage: make_dng [--linear] [--full-range] [--iso N] [--ev N] [--seed N] [--rows-per-strip N] WIDTH "
               "HEIGHT OUT.dng\nmake_dng: error: %s\n",
               why.c_str());
  std::exit(2);
}

std::optional<int64_t> whole_number(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return v;
}

Args parse(int argc, char** argv) {
  Args a;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::optional<std::string> inline_value;
    if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
      inline_value = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
    }
    auto value = [&]() -> std::string {
      if (inline_value) return *inline_value;
      if (i + 1 >= argc) usage_error("argument " + arg + ": expected one value");
      return argv[++i];
    };
    auto integer = [&](int64_t lo, int64_t hi) {
      const std::string v = value();
      const auto n = whole_number(v);
      if (!n || *n < lo || *n > hi) usage_error("argument " + arg + ": invalid value '" + v + "'");
      return *n;
    };
    if (arg == "--linear" && !inline_value) {
      a.linear = true;
    } else if (arg == "--full-range" && !inline_value) {
      a.full_range = true;
    } else if (arg == "--iso") {
      const std::string v = value();
      char* end = nullptr;
      a.iso = std::strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0' || !(a.iso >= 1 && a.iso <= 65535))
        usage_error("argument --iso: invalid value '" + v + "' (1 to 65535)");
    } else if (arg == "--seed") {
      a.seed = integer(INT64_MIN, INT64_MAX);
    } else if (arg == "--ev") {
      a.ev = static_cast<int>(integer(-MAX_EV, MAX_EV));
    } else if (arg == "--rows-per-strip") {
      a.rows_per_strip = static_cast<int>(integer(1, 1 << 20));
    } else if (arg == "--band") {
      integer(1, 1 << 20);
    } else if (arg == "-h" || arg == "--help") {
      std::printf("usage: make_dng [--linear] [--full-range] [--iso N] [--ev N] [--seed N] [--rows-per-strip N] "
                  "WIDTH HEIGHT OUT.dng\n");
      std::exit(0);
    } else if (arg.size() > 1 && arg[0] == '-' && !whole_number(arg)) {
      usage_error("unrecognised argument " + arg);
    } else {
      positional.push_back(argv[i]);
    }
  }
  if (positional.size() != 3) usage_error("expected WIDTH HEIGHT OUT.dng");
  const auto w = whole_number(positional[0]), h = whole_number(positional[1]);
  if (!w || !h) usage_error("width and height must be whole numbers");
  if (*w < 16 || *h < 16 || *w % 2 || *h % 2 || *w > 65534 || *h > 65534)
    usage_error("width and height must be even, at least 16 and at most 65534");
  a.width = static_cast<int>(*w);
  a.height = static_cast<int>(*h);
  a.out = positional[2];
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  const Args a = parse(argc, argv);
  const auto t0 = std::chrono::steady_clock::now();
  const int spp = a.linear ? 3 : 1;
  const uint64_t row_bytes = static_cast<uint64_t>(a.width) * spp * 2;

  const std::vector<uint8_t> front = synth::dng_front({a.width, a.height, a.linear, a.full_range, a.iso,
                                                       a.rows_per_strip, a.ev});
  const uint64_t size = front.size() + row_bytes * static_cast<uint64_t>(a.height);
  if (size >= (uint64_t(1) << 32)) {
    std::fprintf(stderr, "make_dng: %dx%d would reach 4 GiB, past the file's 32-bit offsets\n", a.width, a.height);
    return 1;
  }
  std::vector<uint8_t> file(size);
  std::memcpy(file.data(), front.data(), front.size());

  const synth::Scene scene(a.width, a.height);
  const synth::Sensor sensor({a.linear, a.full_range, a.iso, a.seed, a.ev});
  tbb::combinable<uint64_t> clipped([] { return uint64_t(0); });
  tbb::parallel_for(tbb::blocked_range<int>(0, a.height, 8), [&](const tbb::blocked_range<int>& rows) {
    std::vector<float> rgb(static_cast<size_t>(a.width) * 3);
    uint64_t n = 0;
    for (int y = rows.begin(); y < rows.end(); ++y) {
      scene.row(y, rgb.data());
      n += sensor.expose_row(rgb.data(), a.width, y, file.data() + front.size() + row_bytes * static_cast<uint64_t>(y));
    }
    clipped.local() += n;
  });

  FILE* f = std::fopen(a.out.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "make_dng: cannot write %s: %s\n", a.out.c_str(), std::strerror(errno));
    return 1;
  }
  const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  const int write_errno = errno;
  if (std::fclose(f) != 0 || !written) {
    std::fprintf(stderr, "make_dng: cannot write %s: %s\n", a.out.c_str(), std::strerror(write_errno ? write_errno : errno));
    std::remove(a.out.c_str());
    return 1;
  }

  const uint64_t samples = static_cast<uint64_t>(a.width) * a.height * spp;
  const synth::CameraColour colour = synth::camera_colour();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%s: %dx%d %s, %llu bytes, black %d, white %d, ISO %g (gain %.2f e-/DN, read noise %.2f DN), "
              "%+d EV, AsShotNeutral %.4f %.4f %.4f, clipped samples %.3f%%, %.1f s\n",
              a.out.c_str(), a.width, a.height, a.linear ? "LinearRaw RGB" : "CFA RGGB",
              static_cast<unsigned long long>(size), sensor.black(), sensor.white(), a.iso, synth::sensor_gain(a.iso),
              synth::read_noise_dn(a.iso), a.ev, colour.neutral[0], colour.neutral[1], colour.neutral[2],
              100.0 * static_cast<double>(clipped.combine(std::plus<>())) / static_cast<double>(samples), seconds);
  return 0;
}

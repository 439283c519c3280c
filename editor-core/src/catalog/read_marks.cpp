#include "catalog/read_marks.h"

#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>

#include "catalog/files.h"
#include "platform/atomic_write.h"
#include "platform/folders.h"

namespace fs = std::filesystem;

namespace library {

namespace {

// This run's name in its marks: a mark with another name was left by a run that ended. The process number tells
// apart a process forked from this one; the random part, a later run that got the same number.
std::string run_name() {
  static const uint64_t random = [] {
    std::random_device device;
    return (uint64_t{device()} << 32) ^ device();
  }();
  return std::to_string(::getpid()) + "-" + std::to_string(random);
}

// One file a photo: its name from the path's bytes (FNV-1a), so a photo's mark is found without a listing.
fs::path mark_file(const fs::path& folder, const fs::path& photo) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : photo.native()) {
    h ^= c;
    h *= 1099511628211ull;
  }
  static const char* digits = "0123456789abcdef";
  std::string name(16, '0');
  for (int i = 15; i >= 0; --i, h >>= 4) name[static_cast<size_t>(i)] = digits[h & 15];
  return folder / (name + ".mark");
}

std::string mark_text(std::string_view run, const fs::path& photo, std::string_view fingerprint) {
  return "run " + std::string(run) + "\nfingerprint " + std::string(fingerprint) + "\npath " +
         catalog::path_text_lossy(photo) + "\n";
}

}  // namespace

std::optional<fs::path> read_marks_folder() {
  auto base = platform::local_data_folder();
  if (!base) return std::nullopt;
  return *base / "Kestrava" / "Unfinished reads";
}

bool read_left_unfinished(const fs::path& folder, const fs::path& photo, std::string_view fingerprint) {
  auto bytes = catalog::read_regular_file(mark_file(folder, photo), 64 * 1024);
  if (!bytes) return false;
  const std::string text(bytes->begin(), bytes->end());
  const std::string prefix = "run ";
  if (text.rfind(prefix, 0) != 0) return false;
  const size_t end = text.find('\n');
  if (end == std::string::npos || text.substr(prefix.size(), end - prefix.size()) == run_name()) return false;
  // The rest must name this photo at this fingerprint: a changed file is read again.
  return text.substr(end + 1) == mark_text("", photo, fingerprint).substr(std::string("run \n").size());
}

ReadMark::ReadMark(const fs::path& folder, const fs::path& photo, std::string_view fingerprint) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path file = mark_file(folder, photo);
  if (write_file_atomic(file, mark_text(run_name(), photo, fingerprint), LinkRule::ReplaceLink)) file_ = file;
}

ReadMark::~ReadMark() {
  if (file_.empty()) return;
  std::error_code ec;
  fs::remove(file_, ec);
}

}  // namespace library

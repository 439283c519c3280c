// A foreign or hostile catalog database: the bytes become the catalog file, which the program's start-up open
// (open, migrate, or set aside when unreadable) takes; an opened catalog is then read as the library reads it:
// the photo list, each photo's development by fingerprint and its stored thumbnail.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "catalog/database.h"
#include "catalog/operations.h"
#include "catalog/workers.h"

namespace fs = std::filesystem;

namespace {

const fs::path& work_folder() {
  static const fs::path dir = [] {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    return base / ("kestrava-catalog-fuzz-" + std::to_string(::getpid()));
  }();
  return dir;
}

void clear_folder() {
  std::error_code ec;
  fs::remove_all(work_folder(), ec);
  fs::create_directories(work_folder(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(work_folder(), ec);
    });
    return true;
  }();
  (void)once;
  clear_folder();
  const fs::path path = work_folder() / "catalog.sqlite";
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
  }
  auto conn = catalog::open_or_set_aside(path, [](std::string_view) {});
  if (!conn) return 0;
  catalog::Connection& c = *conn;
  auto records = library::list_records(c);
  if (!records) return 0;
  size_t n = 0;
  for (const library::PhotoRecord& r : *records) {
    if (++n > 8) break;
    (void)catalog::develop_by_fingerprint(c, r.fingerprint);
    auto st = c.prepare("SELECT thumb FROM photos WHERE id = ?1");
    if (!st) continue;
    st->bind(1, r.id);
    auto row = st->step();
    if (row && *row && st->column_is_blob(0)) (void)library::decode_rgba8(st->column_blob(0), 1024);
  }
  return 0;
}

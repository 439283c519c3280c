// The child process of the catalog's crash-safety test: it adds a folder to a catalog, makes every photo's
// thumbnail, and reports each committed batch on standard output before going on. The test kills it at random.
// Usage: catalog_crash_child <catalog file> <folder>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "catalog/database.h"
#include "catalog/import.h"
#include "catalog/thumbnail.h"
#include "color/mode_convert.h"
#include "document/composite_cpu.h"

namespace {

void report(const std::string& line) {
  std::string l = line + "\n";
  const char* p = l.data();
  size_t left = l.size();
  while (left > 0) {
    ssize_t n = ::write(1, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  auto conn = catalog::open(argv[1]);
  if (!conn) {
    report("open failed " + catalog::to_string(conn.error()));
    return 1;
  }
  catalog::Catalog cat(std::move(*conn));
  library::PhotoReaders readers;
  readers.composite = [](const Document& d) -> std::optional<RasterRgbaF32> {
    auto c = document::composite_tiles(d, 0, d.layers.size());
    if (!c) return std::nullopt;
    return std::move(c->image);
  };
  library::AddFoldersHooks hooks;
  hooks.batch_committed = [&](const std::vector<std::filesystem::path>& paths) {
    // Reported only once the COMMIT returned: the test holds the catalog to every line it read.
    std::string line = "batch";
    for (const auto& p : paths) line += "\t" + p.string();
    report(line);
    for (const auto& p : paths)
      if (library::make_thumbnail(cat, p, readers)) report("thumb\t" + p.string());
  };
  library::JobProgress progress;
  library::JobResult r = library::add_folders_job(cat, {argv[2]}, progress, hooks);
  report(r.is_error ? "failed" : "done " + std::to_string(r.values.empty() ? 0 : r.values[0]));
  return r.is_error ? 1 : 0;
}

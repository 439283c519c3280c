#pragma once
// Shared pieces of the catalog tests: a catalog in a temporary folder, rows read back with plain SQL, photo
// files written by the tests, and the log lines the core wrote.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/core_log.h"
#include "catalog/database.h"
#include "catalog/files.h"
#include "support/temp_folder.h"

namespace cat_test {

namespace fs = std::filesystem;

// Every line logged through the core sink, from the first call on.
inline std::vector<std::string>& log_lines() {
  static std::vector<std::string> lines;
  return lines;
}
inline std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}
inline void capture_log() {
  static bool once = [] {
    set_core_log_sink([](std::string_view s) {
      std::lock_guard<std::mutex> l(log_mutex());
      log_lines().emplace_back(s);
    });
    return true;
  }();
  (void)once;
  std::lock_guard<std::mutex> l(log_mutex());
  log_lines().clear();
}
inline std::vector<std::string> logged() {
  std::lock_guard<std::mutex> l(log_mutex());
  return log_lines();
}
inline bool logged_line(const std::string& line) {
  for (const auto& s : logged())
    if (s == line) return true;
  return false;
}

// A catalog file in a temporary folder, opened into its own slot.
struct TestCatalog {
  TempFolder dir;
  fs::path file;
  catalog::Catalog cat;
  TestCatalog() : file(dir.path / "catalog" / "catalog.sqlite") {
    auto c = catalog::open(file);
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : catalog::to_string(c.error()));
    if (c) cat.fill(std::move(*c));
  }
  // Runs SQL on the slot's connection and gives the first column of every row as text.
  std::vector<std::string> column(const std::string& sql) {
    return cat.with([&](catalog::Connection* c) {
      std::vector<std::string> out;
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(c->raw(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return out;
      while (sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        out.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
      }
      sqlite3_finalize(st);
      return out;
    });
  }
  std::string one(const std::string& sql) {
    auto v = column(sql);
    return v.empty() ? "<none>" : v[0];
  }
  void exec(const char* sql) {
    cat.with([&](catalog::Connection* c) { ASSERT_TRUE(c->exec(sql).ok()) << sql; });
  }
};

inline void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  write_whole(p, bytes);
}

inline std::string fingerprint_of(const fs::path& p) {
  auto f = catalog::file_fingerprint(p);
  EXPECT_TRUE(f.ok());
  return f ? *f : "";
}

inline uint64_t revision() { return catalog::catalog_revision.load(); }

}  // namespace cat_test

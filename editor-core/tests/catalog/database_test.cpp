// The catalog file: schema versions and migrations, what opening may and may not touch, the lock, the
// transaction pattern and another process's write lock.
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "catalog/import.h"
#include "catalog_support.h"

using namespace cat_test;

namespace {

// A database made with plain SQL, as an earlier version of the program left it.
void make_raw_db(const fs::path& file, const char* sql) {
  // SQLite creates a missing file but not a missing folder, so the parent has to exist first. The
  // ASSERT macros return from the enclosing function, which is why this helper returns void; a
  // failure here ends the helper, not the test that called it.
  fs::create_directories(file.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  // sqlite3_exec runs each statement of the string in turn, so one script can create the table,
  // add rows and set user_version.
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_close(db);
}

const char* V1_TABLE =
    "CREATE TABLE photos (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, fingerprint TEXT NOT NULL, "
    "offline INTEGER NOT NULL DEFAULT 0, added INTEGER NOT NULL, opened INTEGER NOT NULL, "
    "rating INTEGER NOT NULL DEFAULT 0, label TEXT NOT NULL DEFAULT '', develop TEXT, thumb BLOB, "
    "thumb_w INTEGER NOT NULL DEFAULT 0, thumb_h INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX photos_fingerprint ON photos(fingerprint);";

std::string query_one(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  std::string out = "<none>";
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    // The text belongs to the statement, so it is copied into the string before sqlite3_finalize
    // releases it.
    out = t ? reinterpret_cast<const char*>(t) : "NULL";
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

}  // namespace

TEST(CatalogDatabase, NewFileEndsAtVersionTwoWithEveryColumnAndTheIndex) {
  TestCatalog t;  // the folder "catalog" does not exist before the open
  EXPECT_EQ(t.one("PRAGMA user_version"), "2");
  // Ordering by cid lists the columns in table order, so this also pins thumb_at to the last
  // place, where ALTER TABLE puts it in an upgraded file.
  EXPECT_EQ(t.column("SELECT name FROM pragma_table_info('photos') ORDER BY cid"),
            (std::vector<std::string>{"id", "path", "fingerprint", "offline", "added", "opened", "rating", "label",
                                      "develop", "thumb", "thumb_w", "thumb_h", "thumb_at"}));
  // The UNIQUE constraint on path makes SQLite add an index of its own, whose sql is NULL. The
  // condition drops that one and leaves the named index.
  EXPECT_EQ(t.one("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'photos' AND sql IS NOT NULL"),
            "photos_fingerprint");
  EXPECT_EQ(t.one("PRAGMA journal_mode"), "wal");
}

TEST(CatalogDatabase, VersionOneFilesMigrateByBothPaths) {
  struct Case {
    const char* name;
    std::string script;
  };
  // Both files say version 1 but differ in their columns. In the second one an unconditional ALTER
  // TABLE would fail with a duplicate column, so the upgrade has to cope with a column that is
  // already there and still raise the version.
  const std::vector<Case> cases = {
      {"without thumb_at", std::string(V1_TABLE) +
                               "INSERT INTO photos (path, fingerprint, added, opened, rating) VALUES ('/a.jpg', '1 x', 5, 6, 3);"
                               "PRAGMA user_version = 1;"},
      {"with thumb_at, version not raised",
       std::string(V1_TABLE) + "ALTER TABLE photos ADD COLUMN thumb_at INTEGER NOT NULL DEFAULT 0;"
                               "INSERT INTO photos (path, fingerprint, added, opened, rating, thumb_at) "
                               "VALUES ('/a.jpg', '1 x', 5, 6, 3, 0);"
                               "PRAGMA user_version = 1;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    fs::path file = dir / "catalog.sqlite";
    make_raw_db(file, c.script.c_str());
    auto conn = catalog::open(file);
    ASSERT_TRUE(conn.ok());
    catalog::Catalog cat(std::move(*conn));
    cat.with([&](catalog::Connection* cn) {
      // One row gathers everything to check: the version, the new column's value, the old rating
      // and the column count. The twelve columns of V1_TABLE plus thumb_at make 13 in both cases.
      auto st = cn->prepare("SELECT user_version, (SELECT thumb_at FROM photos), (SELECT rating FROM photos), "
                            "(SELECT count(*) FROM pragma_table_info('photos')) FROM pragma_user_version");
      ASSERT_TRUE(st.ok());
      ASSERT_TRUE(*st->step());
      EXPECT_EQ(st->column_int(0), 2);
      EXPECT_EQ(st->column_int(1), 0);
      EXPECT_EQ(st->column_int(2), 3);  // the row's marks survive
      EXPECT_EQ(st->column_int(3), 13);
    });
  }
}

TEST(CatalogDatabase, HigherVersionsAreOpenedUntouched) {
  TempFolder dir;
  fs::path file = dir / "catalog.sqlite";
  // A future schema: another table layout entirely. Any script of ours would fail or change it.
  make_raw_db(file, "CREATE TABLE photos (id INTEGER PRIMARY KEY, future TEXT); PRAGMA user_version = 7;");
  {
    // The inner scope closes this connection before query_one opens the file, so the checks read
    // what was left on disk.
    auto conn = catalog::open(file);
    ASSERT_TRUE(conn.ok());
  }
  EXPECT_EQ(query_one(file, "PRAGMA user_version"), "7");
  // Still the two columns id and future: no column was added, and the next check shows that no
  // index was created either.
  EXPECT_EQ(query_one(file, "SELECT count(*) FROM pragma_table_info('photos')"), "2");
  EXPECT_EQ(query_one(file, "SELECT count(*) FROM sqlite_master WHERE name = 'photos_fingerprint'"), "0");
}

TEST(CatalogDatabase, OpenNeverTouchesAFileItCannotRead) {
  TempFolder dir;
  fs::path file = dir / "catalog.sqlite";
  // A run of 'x' has no SQLite header, so SQLite takes the file for something other than a
  // database.
  const std::string junk(4096, 'x');
  write_whole(file, junk);
  auto conn = catalog::open(file);
  ASSERT_FALSE(conn.ok());
  EXPECT_TRUE(conn.error().is_damage());
  EXPECT_EQ(read_whole(file), junk);
  // The folder holds exactly one entry, so the failed open left no journal, no WAL file and no
  // renamed copy beside the original.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(CatalogDatabase, OnlyDamageIsSetAsideAtStart) {
  capture_log();
  {
    // Not a database: kept under another name, a fresh catalog opens in its place.
    TempFolder dir;
    fs::path file = dir / "catalog.sqlite";
    const std::string junk(4096, 'x');
    write_whole(file, junk);
    // A WAL file left beside a damaged catalog belongs to that catalog. If it kept its name, it
    // would sit next to the fresh file that takes over the path.
    write_whole(dir / "catalog.sqlite-wal", "wal");
    std::vector<std::string> lines;
    // The callback receives a view, so each message is copied into its own string before the call
    // returns.
    auto conn = catalog::open_or_set_aside(file, [&](std::string_view s) { lines.emplace_back(s); });
    ASSERT_TRUE(conn.ok());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("catalog not opened: ", 0), 0u);
    // The last word is that the run goes on with a fresh catalog, not that it has none.
    EXPECT_NE(lines.back().find("a fresh catalog was started"), std::string::npos) << lines.back();
    EXPECT_EQ(lines.back().find("not opened"), std::string::npos);
    int kept = 0;
    for (auto& e : fs::directory_iterator(dir.path)) {
      std::string name = e.path().filename().string();
      // ".sqlite" has 7 characters, and the length test keeps size() - 7 from wrapping round. A
      // set-aside name ending in "-wal" fails the suffix test, so only the main file is counted in
      // kept.
      if (name.rfind("catalog-unreadable-", 0) == 0 && name.size() > 7 && name.substr(name.size() - 7) == ".sqlite") {
        EXPECT_EQ(read_whole(e.path()), junk);
        ++kept;
      }
      if (name.rfind("catalog-unreadable-", 0) == 0 && name.find("-wal") != std::string::npos) {
        EXPECT_EQ(read_whole(e.path()), "wal");
      }
    }
    EXPECT_EQ(kept, 1);
  }
  {
    // A catalog another connection holds locked is busy, not damaged: it stays where it is, unchanged.
    TempFolder dir;
    fs::path file = dir / "catalog.sqlite";
    make_raw_db(file, "CREATE TABLE t (x); PRAGMA user_version = 0;");
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
    // BEGIN EXCLUSIVE shuts out other connections, and the lock is held by this same thread until
    // the call below returns. The open therefore cannot succeed by waiting; it can only run out of
    // time.
    ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    auto before = std::chrono::steady_clock::now();
    auto conn = catalog::open_or_set_aside(file, [](std::string_view) {});
    auto waited = std::chrono::steady_clock::now() - before;
    // The lock is released before the checks, which need only the saved result and the measured
    // time.
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_FALSE(conn.ok());
    if (!conn.ok()) {
      EXPECT_TRUE(conn.error().is_busy()) << catalog::to_string(conn.error());
    }
    // The busy timeout was waited out before giving up.
    EXPECT_GE(waited, std::chrono::milliseconds(2500));
    EXPECT_TRUE(fs::exists(file));
    for (auto& e : fs::directory_iterator(dir.path))
      EXPECT_EQ(e.path().filename().string().find("unreadable"), std::string::npos);
  }
}

TEST(CatalogDatabase, FailedTransactionsRollBackAndLeaveTheRevision) {
  TestCatalog t;
  const uint64_t before = revision();
  t.cat.with([&](catalog::Connection* c) {
    auto r = catalog::transaction(*c, [&]() -> Result<void, catalog::DbError> {
      // The first insert succeeds and the second breaks the UNIQUE rule on path. Returning that
      // error must undo the first insert too: the count below is 0, where a missing rollback would
      // leave 1.
      auto st = c->prepare("INSERT INTO photos (path, fingerprint, added, opened) VALUES (?1, ?2, 1, 1)");
      if (auto e = st->bind(1, std::string_view("/a.jpg")).bind(2, std::string_view("1 a")).run(); !e) return e;
      auto again = c->prepare("INSERT INTO photos (path, fingerprint, added, opened) VALUES (?1, ?2, 1, 1)");
      return again->bind(1, std::string_view("/a.jpg")).bind(2, std::string_view("1 a")).run();  // UNIQUE
    });
    EXPECT_FALSE(r.ok());
    // The connection is shared by later callers, so a transaction left open here would swallow
    // their work.
    EXPECT_FALSE(c->in_transaction());
  });
  EXPECT_EQ(t.one("SELECT count(*) FROM photos"), "0");
  EXPECT_EQ(revision(), before);
}

TEST(CatalogDatabase, AThreadThatFailsUnderTheLockDoesNotDisableTheCatalog) {
  TestCatalog t;
  std::thread th([&] {
    // An exception that leaves a thread's function ends the whole process, so it is caught inside
    // the thread. What is tested is that the throw passes through with() and gives the lock back:
    // the query on the main thread needs it.
    try {
      t.cat.with([](catalog::Connection*) -> int { throw std::runtime_error("worker failed"); });
    } catch (const std::exception&) {
    }
  });
  th.join();
  EXPECT_EQ(t.one("SELECT count(*) FROM photos"), "0");
}

// Replacing the slot's connection closes the old one, cached statements included, and the new one works.
TEST(CatalogDatabase, ReplacedConnectionClosesTheOldAndServesTheNew) {
  TestCatalog first;
  first.cat.with([](catalog::Connection* c) { ASSERT_TRUE(c->prepare("SELECT count(*) FROM photos")); });
  TempFolder other;
  const fs::path file = other.path / "catalog.sqlite";
  auto second = catalog::open(file);
  ASSERT_TRUE(second);
  // The row goes into the other folder's file only. Reading it through first at the end proves
  // that the slot really serves the new connection.
  ASSERT_TRUE(second->exec("INSERT INTO photos (path, fingerprint, added, opened) VALUES ('/a.jpg', 'f', 1, 1);"));
  first.cat.replace(std::move(*second));
  // The third connection opens the file while the slot still holds the second, so the next replace
  // closes one connection to a file that another is using.
  auto third = catalog::open(file);
  ASSERT_TRUE(third);
  first.cat.replace(std::move(*third));
  EXPECT_EQ(first.one("SELECT path FROM photos"), "/a.jpg");
}

TEST(CatalogDatabase, AnotherProcessWriteLockIsWaitedForAndTheBatchLands) {
  TestCatalog t;
  std::vector<library::ScannedPhoto> batch;
  for (int i = 0; i < 5; ++i) {
    fs::path p = t.dir / ("p" + std::to_string(i) + ".jpg");
    write_file(p, "photo " + std::to_string(i));
    batch.push_back({p, fingerprint_of(p), 100});
  }
  // Another writer (as another instance would be) starts a write transaction, holds it for a second, commits.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(t.file.c_str(), &other), SQLITE_OK);
  sqlite3_busy_timeout(other, 3000);
  // BEGIN IMMEDIATE takes the write lock at once instead of at the first write, so the lock is
  // certainly held when register_scanned starts.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO photos (path, fingerprint, added, opened) "
                                "VALUES ('/elsewhere.jpg', '1 a', 1, 1);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The main thread is about to block inside register_scanned, so the COMMIT that frees it has to
  // come from another thread.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  std::vector<fs::path> recorded;
  auto r = library::register_scanned(t.cat, batch, recorded);
  // The thread still uses the other connection, so it is joined before that connection is closed.
  release.join();
  sqlite3_close(other);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : catalog::to_string(r.error()));
  EXPECT_EQ(recorded.size(), 5u);
  // Five photos of the batch plus the other writer's row.
  EXPECT_EQ(t.one("SELECT count(*) FROM photos"), "6");
}

/*
 * Wraps SQLite for the photo catalog. A Connection owns the database handle and a cache of
 * prepared statements; a Statement borrows one and gives it back in its destructor, so it must end
 * before its Connection is moved or destroyed. open creates the schema or upgrades it by
 * user_version, and open_or_set_aside replaces a damaged file with a fresh catalog. Catalog keeps
 * the shared connection behind a mutex, and transaction repeats a unit of work when another writer
 * gets in its way.
 */
#include "catalog/database.h"

#include <utility>

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <system_error>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace catalog {

std::atomic<uint64_t> catalog_revision{0};

bool DbError::is_busy() const { return code == SQLITE_BUSY || code == SQLITE_LOCKED; }
// These tests need the primary code; an extended code would not compare equal.
bool DbError::is_damage() const { return code == SQLITE_NOTADB || code == SQLITE_CORRUPT; }

std::string to_string(const DbError& e) { return e.message + " (code " + std::to_string(e.extended) + ")"; }

std::string to_string(const CatalogError& e) {
  if (!e.db) return "Closed";
  return "Db(" + to_string(*e.db) + ")";
}

// ---------------------------------------------------------------------------------------------------------------
// Statements

Statement::~Statement() {
  if (stmt_) conn_->release(stmt_);
}

Statement& Statement::bind(int index, int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  // The first failure is kept and reported by step, so bind calls can be chained without a check
  // after each.
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = rc;
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away before step.
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = rc;
  return *this;
}

Statement& Statement::bind_blob(int index, std::span<const uint8_t> bytes) {
  // SQLite binds NULL for a null pointer, so an empty blob needs a real address to be stored as a
  // blob of length zero.
  static const uint8_t empty = 0;
  int rc = sqlite3_bind_blob64(stmt_, index, bytes.empty() ? &empty : bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = rc;
  return *this;
}

// True means a row is ready to read, false that the statement has finished. An earlier bind error
// stops it before it runs.
Result<bool, DbError> Statement::step() {
  if (bind_error_) return fail(conn_->last_error(bind_error_));
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(conn_->last_error(rc));
}

// Steps to the end and ignores any rows, for statements run for their effect.
Result<void, DbError> Statement::run() {
  for (;;) {
    auto r = step();
    if (!r) return fail(std::move(r.error()));
    if (!*r) return {};
  }
}

int64_t Statement::column_int(int col) const { return sqlite3_column_int64(stmt_, col); }

std::string Statement::column_text(int col) const {
  const unsigned char* t = sqlite3_column_text(stmt_, col);
  // The length is asked for after the text, because fetching the text may convert the value and
  // change its byte count.
  int n = sqlite3_column_bytes(stmt_, col);
  if (!t) return {};
  return std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(n));
}

// Ask for the type before reading the column as something else: after a conversion SQLite leaves
// the reported type undefined.
bool Statement::column_is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
bool Statement::column_is_blob(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_BLOB; }

std::vector<uint8_t> Statement::column_blob(int col) const {
  const void* p = sqlite3_column_blob(stmt_, col);
  int n = sqlite3_column_bytes(stmt_, col);
  // SQL NULL and a blob of length zero both come back as an empty vector; column_is_null tells
  // them apart.
  if (!p || n <= 0) return {};
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

// ---------------------------------------------------------------------------------------------------------------
// Connection

Connection::Connection(Connection&& o) noexcept : db_(o.db_), cache_(std::move(o.cache_)) { o.db_ = nullptr; }

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    // Closes what this held; the members stay alive, so the moved-in ones can take their place.
    for (Cached& c : cache_) sqlite3_finalize(c.stmt);
    cache_.clear();
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(o.db_, nullptr);
    cache_ = std::move(o.cache_);
    // Move assignment need not leave the source empty, and a leftover entry would be finalized a
    // second time by its destructor.
    o.cache_.clear();
  }
  return *this;
}

Connection::~Connection() {
  // Statements go before the handle; sqlite3_close_v2 would otherwise keep the database open until
  // the last one is finalized.
  for (Cached& c : cache_) sqlite3_finalize(c.stmt);
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

DbError Connection::last_error(int code) const {
  DbError e;
  // The low byte is the primary code: 517, a busy snapshot, gives 517 & 0xff = 5, which is
  // SQLITE_BUSY.
  e.code = code & 0xff;
  e.extended = code;
  const char* msg = db_ ? sqlite3_errmsg(db_) : nullptr;
  // The handle's message describes its latest failure, so it is used just when that failure has
  // this code; otherwise the general text for the code serves.
  e.message = msg && sqlite3_errcode(db_) == code ? msg : sqlite3_errstr(code);
  return e;
}

namespace {
constexpr size_t STATEMENT_CACHE = 16;
}

// The cache is ordered by use, oldest first: a hit moves to the end and eviction starts at the
// front. An entry in use is passed over, so the same SQL can be open twice, each with its own
// statement.
Result<Statement, DbError> Connection::prepare(const char* sql) {
  for (size_t i = 0; i < cache_.size(); ++i) {
    if (cache_[i].sql == sql && !cache_[i].in_use) {
      Cached c = cache_[i];
      cache_.erase(cache_.begin() + static_cast<std::ptrdiff_t>(i));
      c.in_use = true;
      cache_.push_back(c);
      return Statement(this, c.stmt);
    }
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (stmt) sqlite3_finalize(stmt);
    return fail(last_error(rc));
  }
  // Drop the least recently used idle statements beyond the cache size.
  while (cache_.size() >= STATEMENT_CACHE) {
    auto it = cache_.begin();
    while (it != cache_.end() && it->in_use) ++it;
    // When each cached statement is in use, the cache grows past its limit rather than finalizing
    // one that a caller still holds.
    if (it == cache_.end()) break;
    sqlite3_finalize(it->stmt);
    cache_.erase(it);
  }
  cache_.push_back({sql, stmt, true});
  return Statement(this, stmt);
}

void Connection::release(sqlite3_stmt* stmt) {
  // The reset ends a half-read query and the locks it holds. It does not clear bindings, so that
  // is done separately, or the next user would inherit old values.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  for (Cached& c : cache_)
    if (c.stmt == stmt) c.in_use = false;
}

Result<void, DbError> Connection::exec(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(last_error(rc));
  return {};
}

// SQLite turns autocommit off while a transaction is open.
bool Connection::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }
int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

// ---------------------------------------------------------------------------------------------------------------
// Opening and the schema

namespace {

const char* CREATE_SCRIPT =
    "BEGIN;"
    "CREATE TABLE IF NOT EXISTS photos ("
    "id INTEGER PRIMARY KEY, "
    "path TEXT NOT NULL UNIQUE, "
    "fingerprint TEXT NOT NULL, "
    "offline INTEGER NOT NULL DEFAULT 0, "
    "added INTEGER NOT NULL, "
    "opened INTEGER NOT NULL, "
    "rating INTEGER NOT NULL DEFAULT 0, "
    "label TEXT NOT NULL DEFAULT '', "
    "develop TEXT, "
    "thumb BLOB, "
    "thumb_w INTEGER NOT NULL DEFAULT 0, "
    "thumb_h INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS photos_fingerprint ON photos(fingerprint);"
    "PRAGMA user_version = 1;"
    "COMMIT;";

// The column and the version number change in one transaction, so a failure leaves neither behind.
const char* ADD_THUMB_AT =
    "BEGIN; ALTER TABLE photos ADD COLUMN thumb_at INTEGER NOT NULL DEFAULT 0; PRAGMA user_version = 2; COMMIT;";

Result<int64_t, DbError> user_version(Connection& c) {
  auto st = c.prepare("PRAGMA user_version");
  if (!st) return fail(std::move(st.error()));
  auto row = st->step();
  if (!row) return fail(std::move(row.error()));
  // A new database reports 0, which sends open to the create script.
  return *row ? st->column_int(0) : int64_t{0};
}

// A script that stopped half-way leaves its transaction open; close it before reporting.
Result<void, DbError> run_script(Connection& c, const char* sql) {
  auto r = c.exec(sql);
  if (!r && c.in_transaction()) (void)c.exec("ROLLBACK");
  return r;
}

}  // namespace

Result<Connection, DbError> open(const fs::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);  // the open reports the failure

  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  std::string name = path.string();
  // c_str() would end at the NUL, and SQLite would open a different, shorter path.
  if (name.find('\0') != std::string::npos) return fail(DbError{SQLITE_CANTOPEN, SQLITE_CANTOPEN, "path holds a NUL"});
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails; its message is copied before the
    // handle is closed.
    DbError e{rc & 0xff, rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
    if (db) sqlite3_close_v2(db);
    return fail(std::move(e));
  }
  sqlite3_extended_result_codes(db, 1);
  // From here the Connection owns the handle, so each early return closes it.
  Connection c(db);

  // The busy timeout comes first: setting the journal mode already needs the file's lock, and a catalog
  // another instance is writing must be waited for, not treated as unreadable.
  rc = sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
  if (rc != SQLITE_OK) return fail(c.last_error(rc));
  {
    // The block releases the statement before the schema work starts. An error stops the opening,
    // but the journal mode named in the returned row is not checked.
    auto st = c.prepare("PRAGMA journal_mode = WAL");
    if (!st) return fail(std::move(st.error()));
    auto row = st->step();
    if (!row) return fail(std::move(row.error()));
  }
  auto version = user_version(c);
  if (!version) return fail(std::move(version.error()));
  int64_t v = *version;
  if (v <= 0) {
    if (auto r = run_script(c, CREATE_SCRIPT); !r) return fail(std::move(r.error()));
    // A new catalog goes on through the upgrade below, so the create script can stay at version 1.
    v = 1;
  }
  if (v == 1) {
    // If the column is already there, adding it again would fail, so just the version is raised.
    bool has_column = false;
    {
      auto st = c.prepare("SELECT 1 FROM pragma_table_info('photos') WHERE name = 'thumb_at'");
      if (!st) return fail(std::move(st.error()));
      auto row = st->step();
      if (!row) return fail(std::move(row.error()));
      has_column = *row;
    }
    if (!has_column) {
      if (auto r = run_script(c, ADD_THUMB_AT); !r) return fail(std::move(r.error()));
    } else {
      if (auto r = run_script(c, "PRAGMA user_version = 2;"); !r) return fail(std::move(r.error()));
    }
  }
  return c;
}

void Catalog::fill(Connection connection) {
  std::lock_guard<std::mutex> lock(m_);
  // Keeps a connection that is already there; the one passed in is then closed with the parameter.
  // replace takes the new one regardless.
  if (!conn_) conn_ = std::move(connection);
}

void Catalog::replace(Connection connection) {
  std::lock_guard<std::mutex> lock(m_);
  conn_ = std::move(connection);
}

bool Catalog::is_open() {
  std::lock_guard<std::mutex> lock(m_);
  return conn_.has_value();
}

Catalog& global_catalog() {
  static Catalog* slot = new Catalog();  // lives to the end of the process, past static destructors
  return *slot;
}

// The body may run several times, so it must build its results afresh on each call. Errors other
// than busy or locked return at once.
Result<void, DbError> transaction(Connection& c, const std::function<Result<void, DbError>()>& body) {
  using clock = std::chrono::steady_clock;
  auto start = clock::now();
  for (int attempt = 0;; ++attempt) {
    auto attempt_once = [&]() -> Result<void, DbError> {
      if (auto r = c.exec("BEGIN DEFERRED"); !r) return r;
      auto r = body();
      if (!r) {
        if (c.in_transaction()) (void)c.exec("ROLLBACK");
        return r;
      }
      auto commit = c.exec("COMMIT");
      // A COMMIT that fails as busy leaves the transaction open, and the next BEGIN would fail
      // inside it.
      if (c.in_transaction()) (void)c.exec("ROLLBACK");
      return commit;
    };
    auto r = attempt_once();
    if (r || !r.error().is_busy()) return r;
    // A deferred transaction that read first cannot wait for a writer whose commit made its snapshot stale; it
    // starts again from the beginning instead, within the same time another writer may cost.
    if (clock::now() - start >= std::chrono::milliseconds(BUSY_TIMEOUT_MS)) return r;
    // The first ten waits are 2 ms, for short collisions; later ones are 20 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(attempt < 10 ? 2 : 20));
  }
}

Result<Connection, DbError> open_or_set_aside(const fs::path& path,
                                              const std::function<void(std::string_view)>& log) {
  auto first = open(path);
  if (first) return first;
  log("catalog not opened: " + to_string(first.error()));
  // A file that is busy or cannot be opened for another reason stays where it is; renaming is for
  // damage.
  if (!first.error().is_damage()) return first;
  // Damage: keep the old file beside the new catalog under a name of its own, with its log and shared memory.
  std::error_code ec;
  // std::time gives -1 on failure, which the cast would turn into a huge number; the maximum makes
  // it 0.
  uint64_t now = static_cast<uint64_t>(std::max<std::time_t>(0, std::time(nullptr)));
  fs::path aside;
  for (uint64_t n = 0;; ++n) {
    std::string name = "catalog-unreadable-" + std::to_string(now + n) + ".sqlite";
    aside = path.parent_path() / name;
    // symlink_status does not follow links, so a dangling link also counts as a taken name. If
    // second 1000 is taken, 1001 is tried next.
    if (!fs::exists(fs::symlink_status(aside, ec))) break;
  }
  fs::rename(path, aside, ec);
  if (ec) {
    log("catalog: could not set the unreadable catalog aside: " + ec.message());
    return first;
  }
  // SQLite finds these files by the database's name. Left behind, they would sit beside the fresh
  // catalog, and the old file would lose changes still held in its log.
  for (const char* suffix : {"-wal", "-shm"}) {
    fs::path companion = path;
    companion += suffix;
    fs::path moved = aside;
    moved += suffix;
    std::error_code e2;
    if (fs::exists(fs::symlink_status(companion, e2))) fs::rename(companion, moved, e2);
  }
  // The first line said why the old file failed; this one says how the run goes on, so that a log ending in
  // "not opened" always means the run has no catalog.
  auto second = open(path);
  if (second)
    log("catalog: the unreadable catalog was kept as " + aside.filename().string() + "; a fresh catalog was started");
  else
    log("catalog not opened: " + to_string(second.error()));
  return second;
}

}  // namespace catalog

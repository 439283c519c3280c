#pragma once
// The catalog database: one SQLite connection, its prepared-statement cache, the schema and its versions, the
// process-wide slot that holds the one connection behind one lock, the transaction pattern and the change
// counter the library browser watches. SQLite itself is seen only by database.cpp.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace catalog {

// A failure SQLite reported: its primary and extended result codes and its message.
struct DbError {
  int code = 0;
  int extended = 0;
  std::string message;
  bool operator==(const DbError&) const = default;
  // Another connection held a conflicting lock past the busy timeout, or our snapshot went stale under it.
  bool is_busy() const;
  // The file is not a database or its pages are damaged: the only failures that justify setting it aside.
  bool is_damage() const;
};
// "<message> (code <n>)"
std::string to_string(const DbError& e);

// The error of catalog work that goes through the slot: the database's error, or no catalog open.
struct CatalogError {
  std::optional<DbError> db;  // none: Closed
  static CatalogError closed() { return {}; }
  static CatalogError from(DbError e) { return {std::move(e)}; }
  bool is_closed() const { return !db; }
};
// "Closed" or "Db(<database error>)".
std::string to_string(const CatalogError& e);

class Connection;

// One prepared statement taken from the connection's cache; reset and cleared when it goes out of scope so the
// next user finds it fresh. Parameters are numbered from 1, columns from 0.
class Statement {
 public:
  Statement(Statement&& o) noexcept : conn_(o.conn_), stmt_(o.stmt_) { o.stmt_ = nullptr; }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bind_blob(int index, std::span<const uint8_t> bytes);
  // True while a row is available; false once the statement is done.
  Result<bool, DbError> step();
  // Steps until done, ignoring rows.
  Result<void, DbError> run();

  int64_t column_int(int col) const;
  std::string column_text(int col) const;
  bool column_is_null(int col) const;
  bool column_is_blob(int col) const;
  std::vector<uint8_t> column_blob(int col) const;

 private:
  friend class Connection;
  Statement(Connection* conn, sqlite3_stmt* stmt) : conn_(conn), stmt_(stmt) {}
  Connection* conn_;
  sqlite3_stmt* stmt_;
  int bind_error_ = 0;
};

// An open catalog database. Not safe for use from two threads at once: the `Catalog` lock serialises it.
class Connection {
 public:
  Connection(Connection&& o) noexcept;
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // A constant SQL text, prepared once and kept in a cache of 16 statements (least recently used dropped).
  Result<Statement, DbError> prepare(const char* sql);
  // Runs constant SQL text (one or more statements) without parameters.
  Result<void, DbError> exec(const char* sql);
  // True inside an explicit transaction.
  bool in_transaction() const;
  int64_t last_insert_rowid() const;
  sqlite3* raw() const { return db_; }

 private:
  friend Result<Connection, DbError> open(const std::filesystem::path& path);
  friend class Statement;
  explicit Connection(sqlite3* db) : db_(db) {}
  DbError last_error(int code) const;
  void release(sqlite3_stmt* stmt);
  struct Cached {
    const char* sql;
    sqlite3_stmt* stmt;
    bool in_use;
  };
  sqlite3* db_ = nullptr;
  std::vector<Cached> cache_;  // most recently used last
};

// The schema version a new or migrated catalog ends at.
inline constexpr int64_t SCHEMA_VERSION = 2;

// Opens or creates the catalog at `path` (creating its folders) and brings its schema to version 2; a file at
// a higher version is opened unchanged. Never renames or deletes anything.
Result<Connection, DbError> open(const std::filesystem::path& path);

// The catalog slot: one optional connection behind one lock. Every statement runs while holding it.
class Catalog {
 public:
  Catalog() = default;
  explicit Catalog(Connection connection) : conn_(std::move(connection)) {}
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  // Fills an empty slot; a slot that already holds a connection keeps it.
  void fill(Connection connection);
  // Puts the connection in the slot, closing the one it held.
  void replace(Connection connection);
  bool is_open();

  // Runs f(Connection*) under the lock; the pointer is null when no catalog is open. An exception thrown by f
  // unlocks on its way out, so a failing thread never disables the catalog for the others.
  template <class F>
  auto with(F&& f) -> decltype(f(static_cast<Connection*>(nullptr))) {
    std::lock_guard<std::mutex> lock(m_);
    return f(conn_ ? &*conn_ : nullptr);
  }

 private:
  std::mutex m_;
  std::optional<Connection> conn_;
};

// The program's one catalog slot.
Catalog& global_catalog();

// Raised by one after every successful catalog write of the writers that say so; read with a plain load.
extern std::atomic<uint64_t> catalog_revision;
inline void raise_revision() { catalog_revision.fetch_add(1, std::memory_order_seq_cst); }

// "BEGIN DEFERRED", body, "COMMIT"; on a failure of the body or the commit, "ROLLBACK" (its own failure
// ignored) and the failure is returned. When another process's write lock made the transaction fail as busy,
// the whole body runs again while less than the busy timeout has passed, so another writer costs at most that.
Result<void, DbError> transaction(Connection& c, const std::function<Result<void, DbError>()>& body);

// Start-up opening of the program's catalog file: a file that is not a database or is damaged is moved aside
// with its "-wal" and "-shm" companions under "catalog-unreadable-<seconds>.sqlite" (kept, never deleted) and
// a fresh catalog is opened; any other failure (busy, locked, read-only, permissions, full disk) leaves every
// file as it is and gives the error, and the program then runs without a catalog. Log lines go to `log`.
Result<Connection, DbError> open_or_set_aside(const std::filesystem::path& path,
                                              const std::function<void(std::string_view)>& log);

// The busy timeout of the connection, in milliseconds.
inline constexpr int BUSY_TIMEOUT_MS = 3000;

}  // namespace catalog

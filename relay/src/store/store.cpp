#include "store/store.h"

#include <sqlite3.h>

namespace quon::relay {
namespace {

constexpr const char* kSchema = R"sql(
  PRAGMA journal_mode = WAL;
  CREATE TABLE IF NOT EXISTS feedback (
    id         INTEGER PRIMARY KEY,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    text       TEXT NOT NULL,
    version    TEXT NOT NULL,
    os         TEXT NOT NULL
  );
  CREATE TABLE IF NOT EXISTS poll_votes (
    install_id TEXT PRIMARY KEY,
    vote       TEXT NOT NULL CHECK (vote IN ('up', 'down')),
    voted_at   TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
  );
)sql";

}  // namespace

void Store::Closer::operator()(sqlite3* db) const { sqlite3_close(db); }
void Store::Closer::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

Store::Store(const std::string& path) {
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  db_.reset(db);  // a handle comes back even when opening fails
  if (opened != SQLITE_OK) fail("cannot open database");
  sqlite3_busy_timeout(db_.get(), 2000);
  if (sqlite3_exec(db_.get(), kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) fail("cannot create tables");
  insert_feedback_ = prepare("INSERT INTO feedback (text, version, os) VALUES (?1, ?2, ?3)");
  upsert_vote_ = prepare(
      "INSERT INTO poll_votes (install_id, vote) VALUES (?1, ?2) "
      "ON CONFLICT (install_id) DO UPDATE SET vote = excluded.vote, voted_at = excluded.voted_at");
}

Store::~Store() = default;

void Store::add_feedback(std::string_view text, std::string_view version, std::string_view os) {
  run(insert_feedback_.get(), {text, version, os});
}

void Store::set_vote(std::string_view install_id, std::string_view vote) {
  run(upsert_vote_.get(), {install_id, vote});
}

Store::Statement Store::prepare(const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql, -1, &statement, nullptr) != SQLITE_OK)
    fail("cannot prepare statement");
  return Statement(statement);
}

void Store::run(sqlite3_stmt* statement, std::initializer_list<std::string_view> values) {
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  int index = 1;
  for (auto value : values)
    sqlite3_bind_text(statement, index++, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  const int result = sqlite3_step(statement);
  sqlite3_reset(statement);
  if (result != SQLITE_DONE) fail("write failed");
}

void Store::fail(const char* what) {
  throw StoreError(std::string(what) + ": " + (db_ ? sqlite3_errmsg(db_.get()) : "out of memory"));
}

}  // namespace quon::relay

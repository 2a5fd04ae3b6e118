#pragma once
// The relay's SQLite file: anonymous feedback and one wager-poll answer per installation.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace quon::relay {

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Store {
 public:
  // Opens the file, creating it and its tables on first use. Throws StoreError.
  explicit Store(const std::string& path);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Throw StoreError when the write fails.
  void add_feedback(std::string_view text, std::string_view version, std::string_view os);
  // A later vote of the same installation replaces its earlier one.
  void set_vote(std::string_view install_id, std::string_view vote);

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
    void operator()(sqlite3_stmt* statement) const;
  };
  using Statement = std::unique_ptr<sqlite3_stmt, Closer>;

  Statement prepare(const char* sql);
  void run(sqlite3_stmt* statement, std::initializer_list<std::string_view> values);
  [[noreturn]] void fail(const char* what);

  // Declared first so that it is closed after the statements.
  std::unique_ptr<sqlite3, Closer> db_;
  Statement insert_feedback_;
  Statement upsert_vote_;
};

}  // namespace quon::relay

#include "lan/connection_table.h"

namespace quon {
namespace {

void end_connection(TcpSocket& socket) {
  if (socket.valid()) socket.shutdown_both();
}

}  // namespace

ConnectionTable::Token ConnectionTable::replace(const std::string& conn, TcpSocket socket) {
  std::lock_guard lock(mutex_);
  const Token token = next_token_++;
  auto [entry, inserted] = entries_.try_emplace(conn);
  if (!inserted) end_connection(entry->second.socket);
  entry->second = Entry{token, {}, std::move(socket)};
  return token;
}

ConnectionTable::Token ConnectionTable::add_connecting(const std::string& conn) {
  return replace(conn, TcpSocket());
}

ConnectionTable::Token ConnectionTable::add_open(const std::string& conn, TcpSocket socket) {
  return replace(conn, std::move(socket));
}

bool ConnectionTable::open_outbound(const std::string& conn, Token token, TcpSocket socket,
                                    std::string_view hello) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(conn);
  if (found == entries_.end() || found->second.token != token || found->second.socket.valid()) return false;
  Entry& entry = found->second;
  socket.write_all(hello);
  for (const std::string& line : entry.queue) socket.write_all(line);
  entry.queue.clear();
  entry.socket = std::move(socket);
  return true;
}

void ConnectionTable::send(const std::string& conn, std::string_view framed_line) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(conn);
  if (found == entries_.end()) return;
  Entry& entry = found->second;
  if (entry.socket.valid())
    entry.socket.write_all(framed_line);
  else
    entry.queue.emplace_back(framed_line);
}

void ConnectionTable::close(const std::string& conn) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(conn);
  if (found == entries_.end()) return;
  end_connection(found->second.socket);
  entries_.erase(found);
}

ConnectionTable::Release ConnectionTable::release(const std::string& conn, Token token) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(conn);
  if (found == entries_.end()) return Release::Absent;
  if (found->second.token != token) return Release::Replaced;
  end_connection(found->second.socket);
  entries_.erase(found);
  return Release::Removed;
}

}  // namespace quon

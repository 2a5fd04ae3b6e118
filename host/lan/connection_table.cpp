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
  auto [found, inserted] = entries_.try_emplace(conn, Entry{token, SendQueue(limits_.max_queued_bytes), {}});
  if (!inserted) {
    end_connection(found->second.socket);
    found->second = Entry{token, SendQueue(limits_.max_queued_bytes), {}};
  }
  found->second.socket = std::move(socket);
  return token;
}

ConnectionTable::Token ConnectionTable::add_connecting(const std::string& conn) {
  return replace(conn, TcpSocket());
}

ConnectionTable::Token ConnectionTable::add_open(const std::string& conn, TcpSocket socket) {
  return replace(conn, std::move(socket));
}

bool ConnectionTable::flush(Entry& entry, Clock::time_point now) {
  while (!entry.queue.empty()) {
    const std::optional<std::size_t> written = entry.socket.write_some(entry.queue.front());
    if (!written) return false;
    if (*written == 0) break;
    entry.queue.consume(*written, now);
  }
  return !entry.queue.stalled(now, limits_.stall_timeout);
}

void ConnectionTable::give_up(std::unordered_map<std::string, Entry>::iterator found) {
  TcpSocket& socket = found->second.socket;
  if (socket.valid()) {
    socket.discard_unsent_on_close();
    socket.shutdown_both();
  }
  entries_.erase(found);
}

bool ConnectionTable::open_outbound(const std::string& conn, Token token, TcpSocket socket,
                                    std::string_view hello) {
  bool waiting;
  {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(conn);
    if (found == entries_.end() || found->second.token != token || found->second.socket.valid()) return false;
    Entry& entry = found->second;
    const Clock::time_point now = Clock::now();
    entry.queue.push_front(hello, now);
    entry.socket = std::move(socket);
    if (!flush(entry, now)) {
      give_up(found);
      return true;  // the reading loop reports the end
    }
    waiting = !entry.queue.empty();
  }
  if (waiting) writes_waiting_.notify();
  return true;
}

ConnectionTable::Sent ConnectionTable::send(const std::string& conn, std::string_view framed_line) {
  bool waiting;
  {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(conn);
    if (found == entries_.end()) return Sent::Done;
    Entry& entry = found->second;
    const Clock::time_point now = Clock::now();
    if (!entry.socket.valid()) {
      if (entry.queue.push(framed_line, now)) return Sent::Done;
      entries_.erase(found);
      return Sent::GaveUpOpening;
    }
    // Behind bytes already waiting the line must wait too, or lines would be reordered.
    if (entry.queue.empty()) {
      const std::optional<std::size_t> written = entry.socket.write_some(framed_line);
      if (!written) {
        give_up(found);
        return Sent::Done;
      }
      framed_line.remove_prefix(*written);
      if (framed_line.empty()) return Sent::Done;
    }
    if (!entry.queue.push(framed_line, now)) {
      give_up(found);
      return Sent::Done;
    }
    waiting = entry.queue.bytes() == framed_line.size();  // the writer thread did not know of it yet
  }
  if (waiting) writes_waiting_.notify();
  return Sent::Done;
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

ConnectionTable::PendingWrites ConnectionTable::pending_writes() {
  std::lock_guard lock(mutex_);
  PendingWrites pending;
  for (const auto& [conn, entry] : entries_) {
    if (!entry.socket.valid() || entry.queue.empty()) continue;
    pending.sockets.push_back(entry.socket.fd());
    const auto deadline = entry.queue.stall_deadline(limits_.stall_timeout);
    if (!pending.deadline || *deadline < *pending.deadline) pending.deadline = deadline;
  }
  return pending;
}

void ConnectionTable::flush_pending() {
  std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  for (auto found = entries_.begin(); found != entries_.end();) {
    auto current = found++;
    Entry& entry = current->second;
    if (entry.socket.valid() && !entry.queue.empty() && !flush(entry, now)) give_up(current);
  }
}

}  // namespace quon

#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lan/tcp.h"

namespace quon {

// Every LAN connection being opened or open, in both directions, keyed by the
// connection id. Writes happen under the table's lock so lines never interleave
// and a queue flush and the switch to open are one step.
//
// A token tells apart two connections that used the same id one after the
// other, so a thread never touches an entry that now belongs to another one.
class ConnectionTable {
 public:
  using Token = std::uint64_t;

  enum class Release {
    Removed,   // the entry was this connection's and is gone now
    Absent,    // no entry under the id (closed by the page)
    Replaced,  // the id now names a newer connection, left as it is
  };

  // Starts an outbound connection with an empty queue, replacing any entry of that id.
  Token add_connecting(const std::string& conn);
  // Stores an inbound connection whose handshake succeeded.
  Token add_open(const std::string& conn, TcpSocket socket);
  // Writes the hello and then every queued line and makes the entry open. False,
  // with the socket closed unused, when the entry was closed or replaced meanwhile.
  bool open_outbound(const std::string& conn, Token token, TcpSocket socket, std::string_view hello);
  // Queues the framed line while connecting, writes it when open, drops it otherwise.
  void send(const std::string& conn, std::string_view framed_line);
  // Removes the entry; an open socket is shut down both ways, a queue is dropped.
  void close(const std::string& conn);
  // Removes the entry if it is still this connection's.
  Release release(const std::string& conn, Token token);

 private:
  struct Entry {
    Token token;
    std::deque<std::string> queue;  // lines waiting while connecting
    TcpSocket socket;               // valid once open
  };

  Token replace(const std::string& conn, TcpSocket socket);

  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  Token next_token_ = 0;
};

}  // namespace quon

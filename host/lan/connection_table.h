#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lan/send_queue.h"
#include "lan/tcp.h"

namespace quon {

// Every LAN connection being opened or open, in both directions, keyed by the
// connection id. Nothing here waits on a socket: writes never block, and bytes
// a socket does not take at once wait in the entry's bounded queue until the
// writer thread (pending_writes, flush_pending) hands them on. A peer whose
// queue would pass its limit, or whose socket takes nothing for the stall
// time-out, is given up: its socket is shut down, so its reading loop ends and
// reports the end once.
//
// Locking: mutex_ guards entries_ and next_token_, and through them every
// entry's queue and the write side of its socket. Every write happens under it,
// so lines never interleave and the switch to open and the first flush are one
// step. It is never held while waiting or while calling out. Each connection's
// read side is a duplicate descriptor owned by that connection's thread alone.
//
// A token tells apart two connections that used the same id one after the
// other, so a thread never touches an entry that now belongs to another one.
class ConnectionTable {
 public:
  using Token = std::uint64_t;
  using Clock = SendQueue::Clock;

  struct Limits {
    std::size_t max_queued_bytes;
    Clock::duration stall_timeout;  // with bytes waiting and none taken
  };

  enum class Release {
    Removed,   // the entry was this connection's and is gone now
    Absent,    // no entry under the id (closed by the page)
    Replaced,  // the id now names a newer connection, left as it is
  };

  enum class Sent {
    Done,           // written, queued, or dropped for want of an entry
    GaveUpOpening,  // the queue of a connection still opening passed its limit: the
                    // entry is gone and no reading loop will report its end
  };

  // What the writer thread waits on: the sockets with bytes waiting, and the
  // earliest moment one of them stalls.
  struct PendingWrites {
    std::vector<int> sockets;
    std::optional<Clock::time_point> deadline;
  };

  explicit ConnectionTable(Limits limits) : limits_(limits) {}

  // Starts an outbound connection with an empty queue, replacing any entry of that id.
  Token add_connecting(const std::string& conn);
  // Stores an inbound connection whose handshake succeeded.
  Token add_open(const std::string& conn, TcpSocket socket);
  // Puts the hello before every queued line, makes the entry open and starts
  // writing. False, with the socket closed unused, when the entry was closed
  // or replaced meanwhile.
  bool open_outbound(const std::string& conn, Token token, TcpSocket socket, std::string_view hello);
  // Queues the framed line while connecting, writes or queues it when open,
  // drops it when there is no entry.
  Sent send(const std::string& conn, std::string_view framed_line);
  // Removes the entry; an open socket is shut down both ways, a queue is dropped.
  void close(const std::string& conn);
  // Removes the entry if it is still this connection's.
  Release release(const std::string& conn, Token token);

  // Notified whenever bytes start waiting for a socket.
  Wakeup& writes_waiting() { return writes_waiting_; }
  PendingWrites pending_writes();
  // Writes what the sockets take now and gives up on stalled or broken peers.
  void flush_pending();

 private:
  struct Entry {
    Token token;
    SendQueue queue;
    TcpSocket socket;  // valid once open
  };

  Token replace(const std::string& conn, TcpSocket socket);
  // Writes what the entry's socket takes now; false when the peer is to be given up.
  bool flush(Entry& entry, Clock::time_point now);
  void give_up(std::unordered_map<std::string, Entry>::iterator found);

  const Limits limits_;
  Wakeup writes_waiting_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  Token next_token_ = 0;
};

}  // namespace quon

#pragma once
// Presence and routing: who is connected, who sees whom, and delivery between them.
//
// The protocol code talks only to this interface. One relay keeps everything in its process
// (LocalPresence); relay nodes sharing a Redis (RedisPresence) see and reach each other's
// clients through it.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "presence/member.h"
#include "presence/roster.h"

namespace quon::relay {

// One encoded frame, shared by every connection it is queued on.
using SharedFrame = std::shared_ptr<const std::string>;

// A connection as presence sees it. Presence calls these on the relay's thread; they queue
// output and must not call back into Presence.
class PresenceClient {
 public:
  // The client's roster is not the one it was last told (or it was told none yet).
  virtual void roster_changed(const Roster& roster) = 0;
  // A frame routed to this client.
  virtual void forwarded(const SharedFrame& frame) = 0;
  // Presence no longer holds the client's id (another relay node took it while this one
  // could not tell): the connection must end with `reason`.
  virtual void evicted(const std::string& reason) = 0;

 protected:
  ~PresenceClient() = default;
};

class Presence {
 public:
  enum class Admission { Admitted, IdInUse };

  virtual ~Presence() = default;

  // The first hello of `conn`. Refused while the member's id is live on another connection.
  // `client` must stay valid until leave(conn).
  virtual Admission join(ConnId conn, PresenceClient& client, Member member) = 0;

  // A later hello of an admitted connection; the id stays the one it joined with.
  virtual void update(ConnId conn, Member member) = 0;

  // The connection is gone (or never joined: then nothing happens).
  virtual void leave(ConnId conn) = 0;

  // Delivers `frame` to the member whose id is `to` when it is in the roster of `from`.
  // Answers whether it was delivered.
  virtual bool route(ConnId from, std::string_view to, const SharedFrame& frame) = 0;

  // Rosters are paced: one that changes again soon after it was sent is held back for a
  // while. When the next held one is due, if any:
  virtual std::optional<std::chrono::steady_clock::time_point> next_roster_due() const = 0;
  // Sends up to `max_count` held rosters that are due at `now`.
  virtual void send_due_rosters(std::chrono::steady_clock::time_point now, std::size_t max_count) = 0;

  // Presence shared with other relay nodes also changes between clients' reads: it then calls
  // `wake` so that what it queued is written and held rosters are scheduled.
  virtual void set_wake(std::function<void()> /*wake*/) {}
};

}  // namespace quon::relay

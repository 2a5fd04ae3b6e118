#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <unordered_map>

#include "presence/member_book.h"
#include "presence/presence.h"
#include "presence/roster_pacer.h"

namespace quon::relay {

// A busy office changes many times a second; its members are told at most this often.
inline constexpr auto kRosterInterval = std::chrono::milliseconds(500);

// Rosters sent at once when one change touches many clients; the others are due at once but
// go out in later turns of the event loop (send_due_rosters), so that one change in a large
// office does not hold up everything else.
inline constexpr std::size_t kRostersAtOnce = 4;

struct PresenceLimits {
  std::size_t max_nearby_peers = kMaxNearbyPeers;
  std::chrono::steady_clock::duration roster_interval = kRosterInterval;
  std::size_t rosters_at_once = kRostersAtOnce;
};

// Presence for a single relay process: every member lives in this process's memory.
class LocalPresence final : public Presence {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LocalPresence(PresenceLimits limits = {}, std::function<Clock::time_point()> clock = Clock::now)
      : book_(limits.max_nearby_peers),
        pacer_(limits.roster_interval),
        rosters_at_once_(limits.rosters_at_once),
        clock_(std::move(clock)) {}

  Admission join(ConnId conn, PresenceClient& client, Member member) override;
  void update(ConnId conn, Member member) override;
  void leave(ConnId conn) override;
  bool route(ConnId from, std::string_view to, const SharedFrame& frame) override;
  std::optional<Clock::time_point> next_roster_due() const override { return pacer_.next_due(); }
  void send_due_rosters(Clock::time_point now, std::size_t max_count) override;

  // Members served by another relay node: listed in rosters like the others; frames to them
  // are the caller's to carry (route() answers false for them).
  void put_remote(ConnId alias, Member member);
  void remove_remote(ConnId alias);

  // The connection whose member has `to` as its id, when that member is in the roster of `from`.
  std::optional<ConnId> visible_peer(ConnId from, std::string_view to) const;
  const Member* member(ConnId conn) const { return book_.find(conn); }
  std::optional<ConnId> conn_of(std::string_view id) const { return book_.conn_of(id); }

 private:
  struct Client {
    PresenceClient* sink;
    std::optional<Roster> last_sent;
  };

  // Tells each of `conns` its roster when it differs from the one it was last told, at once
  // or, when it was told one lately, once its interval is over.
  void refresh(const std::vector<ConnId>& conns);
  void send_roster(ConnId conn, Client& client, Clock::time_point now);

  MemberBook book_;
  RosterPacer pacer_;
  std::size_t rosters_at_once_;
  std::function<Clock::time_point()> clock_;
  std::unordered_map<ConnId, Client> clients_;
};

}  // namespace quon::relay

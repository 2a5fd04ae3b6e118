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

struct PresenceLimits {
  std::size_t max_nearby_peers = kMaxNearbyPeers;
  std::chrono::steady_clock::duration roster_interval = kRosterInterval;
};

// Presence for a single relay process: every member lives in this process's memory.
class LocalPresence final : public Presence {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LocalPresence(PresenceLimits limits = {}, std::function<Clock::time_point()> clock = Clock::now)
      : book_(limits.max_nearby_peers), pacer_(limits.roster_interval), clock_(std::move(clock)) {}

  Admission join(ConnId conn, PresenceClient& client, Member member) override;
  void update(ConnId conn, Member member) override;
  void leave(ConnId conn) override;
  bool route(ConnId from, std::string_view to, const SharedFrame& frame) override;
  std::optional<Clock::time_point> next_roster_due() const override { return pacer_.next_due(); }
  void send_due_rosters(Clock::time_point now, std::size_t max_count) override;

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
  std::function<Clock::time_point()> clock_;
  std::unordered_map<ConnId, Client> clients_;
};

}  // namespace quon::relay

#pragma once
#include <optional>
#include <unordered_map>

#include "presence/member_book.h"
#include "presence/presence.h"

namespace quon::relay {

// Presence for a single relay process: every member lives in this process's memory.
class LocalPresence final : public Presence {
 public:
  explicit LocalPresence(std::size_t max_nearby_peers = kMaxNearbyPeers) : book_(max_nearby_peers) {}

  Admission join(ConnId conn, PresenceClient& client, Member member) override;
  void update(ConnId conn, Member member) override;
  void leave(ConnId conn) override;
  bool route(ConnId from, std::string_view to, const SharedFrame& frame) override;

 private:
  struct Client {
    PresenceClient* sink;
    std::optional<Roster> last_sent;
  };

  // Tells each of `conns` its roster when it differs from the one it was last told.
  void refresh(const std::vector<ConnId>& conns);

  MemberBook book_;
  std::unordered_map<ConnId, Client> clients_;
};

}  // namespace quon::relay

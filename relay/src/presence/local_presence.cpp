#include "presence/local_presence.h"

#include <utility>

namespace quon::relay {

Presence::Admission LocalPresence::join(ConnId conn, PresenceClient& client, Member member) {
  if (auto holder = book_.conn_of(member.id); holder && *holder != conn) return Admission::IdInUse;
  clients_.insert_or_assign(conn, Client{&client, std::nullopt});
  refresh(book_.put(conn, std::move(member)));
  return Admission::Admitted;
}

void LocalPresence::update(ConnId conn, Member member) {
  if (!clients_.contains(conn)) return;
  refresh(book_.put(conn, std::move(member)));
}

void LocalPresence::leave(ConnId conn) {
  if (clients_.erase(conn) == 0) return;
  pacer_.forget(conn);
  refresh(book_.remove(conn));
}

bool LocalPresence::route(ConnId from, std::string_view to, const SharedFrame& frame) {
  const auto target = visible_peer(from, to);
  if (!target) return false;
  const auto client = clients_.find(*target);
  if (client == clients_.end()) return false;
  client->second.sink->forwarded(frame);
  return true;
}

std::optional<ConnId> LocalPresence::visible_peer(ConnId from, std::string_view to) const {
  const auto target = book_.conn_of(to);
  if (!target || *target == from) return std::nullopt;
  const Member* sender = book_.find(from);
  const Member* receiver = book_.find(*target);
  if (!sender || !receiver || !tier_between(*sender, *receiver)) return std::nullopt;
  return target;
}

void LocalPresence::put_remote(ConnId alias, Member member) { refresh(book_.put(alias, std::move(member))); }

void LocalPresence::remove_remote(ConnId alias) { refresh(book_.remove(alias)); }

void LocalPresence::send_due_rosters(Clock::time_point now, std::size_t max_count) {
  for (ConnId conn : pacer_.take_due(now, max_count))
    if (auto client = clients_.find(conn); client != clients_.end()) send_roster(conn, client->second, now);
}

void LocalPresence::refresh(const std::vector<ConnId>& conns) {
  const auto now = clock_();
  std::size_t sent = 0;
  for (ConnId conn : conns) {
    auto client = clients_.find(conn);
    if (client == clients_.end() || !pacer_.changed(conn, now)) continue;
    if (sent++ < rosters_at_once_)
      send_roster(conn, client->second, now);
    else
      pacer_.hold(conn, now);
  }
}

void LocalPresence::send_roster(ConnId conn, Client& client, Clock::time_point now) {
  Roster roster = book_.roster_of(conn);
  if (client.last_sent == roster) return;
  client.last_sent = std::move(roster);
  pacer_.sent(conn, now);
  client.sink->roster_changed(*client.last_sent);
}

}  // namespace quon::relay

#pragma once
// Every member of this relay, indexed so that a change touches only the members it concerns.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "presence/member.h"
#include "presence/roster.h"

namespace quon::relay {

// Nearby peers a roster lists at most, after every office member: a crowded country would
// otherwise send everyone a roster of thousands on every change.
inline constexpr std::size_t kMaxNearbyPeers = 100;

class MemberBook {
 public:
  explicit MemberBook(std::size_t max_nearby_peers = kMaxNearbyPeers) : max_nearby_peers_(max_nearby_peers) {}

  // Adds or replaces the member of `conn`. Answers every connection whose roster may differ
  // now: those that could see the member before or after, and `conn` itself.
  std::vector<ConnId> put(ConnId conn, Member member);

  // Removes the member of `conn`, answering the connections whose roster may differ now.
  std::vector<ConnId> remove(ConnId conn);

  const Member* find(ConnId conn) const;
  std::optional<ConnId> conn_of(std::string_view id) const;

  // The roster of `conn`: office members at tier 0, then nearby members by tier; within a
  // tier in the order they connected, and no more nearby ones than the cap. The member itself
  // is not listed.
  Roster roster_of(ConnId conn) const;

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };
  // Members by connection, in the order they connected: a roster reads them in a row.
  using Group = std::vector<std::pair<ConnId, const Member*>>;
  using GroupIndex = std::unordered_map<std::string, Group, TextHash, std::equal_to<>>;

  // `member` is the one held in members_, which the groups point to.
  void add_to_indexes(ConnId conn, const Member& member);
  void remove_from_indexes(ConnId conn, const Member& member);
  // Connections that may see `member`: its office, and the nearby players of its country.
  void collect_audience(const Member& member, std::vector<ConnId>& into) const;
  static const Group* group_in(const GroupIndex& index, const std::string& key);
  static void erase_from(GroupIndex& index, const std::string& key, ConnId conn);
  static void insert_into(Group& group, ConnId conn, const Member& member);

  std::size_t max_nearby_peers_;
  std::unordered_map<ConnId, Member> members_;
  std::unordered_map<std::string, ConnId, TextHash, std::equal_to<>> conn_by_id_;
  GroupIndex by_office_;
  GroupIndex nearby_by_country_;
};

}  // namespace quon::relay

#include "presence/member_book.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace quon::relay {
namespace {

bool matches_nearby(const Member& member) { return member.nearby && !member.location.country.empty(); }

// Each connection once, in order.
std::vector<ConnId> without_repeats(std::vector<ConnId> conns) {
  std::sort(conns.begin(), conns.end());
  conns.erase(std::unique(conns.begin(), conns.end()), conns.end());
  return conns;
}

}  // namespace

std::vector<ConnId> MemberBook::put(ConnId conn, Member member) {
  std::vector<ConnId> affected{conn};
  auto [held, is_new] = members_.try_emplace(conn);
  if (!is_new) {
    collect_audience(held->second, affected);
    remove_from_indexes(conn, held->second);
  }
  held->second = std::move(member);
  add_to_indexes(conn, held->second);
  collect_audience(held->second, affected);
  return without_repeats(std::move(affected));
}

std::vector<ConnId> MemberBook::remove(ConnId conn) {
  auto old = members_.find(conn);
  if (old == members_.end()) return {};
  std::vector<ConnId> affected;
  collect_audience(old->second, affected);
  remove_from_indexes(conn, old->second);
  members_.erase(old);
  std::erase(affected, conn);
  return without_repeats(std::move(affected));
}

const Member* MemberBook::find(ConnId conn) const {
  auto it = members_.find(conn);
  return it == members_.end() ? nullptr : &it->second;
}

std::optional<ConnId> MemberBook::conn_of(std::string_view id) const {
  auto it = conn_by_id_.find(id);
  if (it == conn_by_id_.end()) return std::nullopt;
  return it->second;
}

Roster MemberBook::roster_of(ConnId conn) const {
  const Member& viewer = members_.at(conn);
  Roster roster{{}, where_of(viewer)};
  const Group* office = group_in(by_office_, viewer.office);
  // Office members first, in the order they connected (the order of the group).
  roster.peers.reserve(office ? office->size() : 0);
  if (office)
    for (const auto& [other, peer] : *office)
      if (other != conn) roster.peers.push_back({peer->id, peer->name, kOfficeTier});
  if (!matches_nearby(viewer)) return roster;
  const Group* area = group_in(nearby_by_country_, viewer.location.country);
  if (!area) return roster;
  // Then the nearby ones up to the cap, the closest tiers first.
  std::vector<std::tuple<int, ConnId, const Member*>> nearby;
  for (const auto& [other, candidate] : *area) {
    if (other == conn || candidate->office == viewer.office) continue;
    if (auto tier = tier_between(viewer, *candidate)) nearby.emplace_back(*tier, other, candidate);
  }
  const std::size_t keep = std::min(nearby.size(), max_nearby_peers_);
  std::partial_sort(nearby.begin(), nearby.begin() + static_cast<std::ptrdiff_t>(keep), nearby.end());
  nearby.resize(keep);
  for (const auto& [tier, other, peer] : nearby) roster.peers.push_back({peer->id, peer->name, tier});
  return roster;
}

void MemberBook::add_to_indexes(ConnId conn, const Member& member) {
  conn_by_id_.insert_or_assign(member.id, conn);
  insert_into(by_office_[member.office], conn, member);
  if (matches_nearby(member)) insert_into(nearby_by_country_[member.location.country], conn, member);
}

void MemberBook::remove_from_indexes(ConnId conn, const Member& member) {
  if (auto it = conn_by_id_.find(member.id); it != conn_by_id_.end() && it->second == conn)
    conn_by_id_.erase(it);
  erase_from(by_office_, member.office, conn);
  if (matches_nearby(member)) erase_from(nearby_by_country_, member.location.country, conn);
}

void MemberBook::collect_audience(const Member& member, std::vector<ConnId>& into) const {
  const auto add = [&into](const Group* group) {
    if (group)
      for (const auto& entry : *group) into.push_back(entry.first);
  };
  add(group_in(by_office_, member.office));
  if (matches_nearby(member)) add(group_in(nearby_by_country_, member.location.country));
}

void MemberBook::erase_from(GroupIndex& index, const std::string& key, ConnId conn) {
  auto group = index.find(key);
  if (group == index.end()) return;
  auto& members = group->second;
  const auto at = std::lower_bound(members.begin(), members.end(), conn,
                                   [](const auto& entry, ConnId wanted) { return entry.first < wanted; });
  if (at != members.end() && at->first == conn) members.erase(at);
  if (members.empty()) index.erase(group);
}

void MemberBook::insert_into(Group& group, ConnId conn, const Member& member) {
  const auto at = std::lower_bound(group.begin(), group.end(), conn,
                                   [](const auto& entry, ConnId wanted) { return entry.first < wanted; });
  group.insert(at, {conn, &member});
}

const MemberBook::Group* MemberBook::group_in(const GroupIndex& index, const std::string& key) {
  auto it = index.find(key);
  return it == index.end() ? nullptr : &it->second;
}

}  // namespace quon::relay

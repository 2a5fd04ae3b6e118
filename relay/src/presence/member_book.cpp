#include "presence/member_book.hpp"

#include <algorithm>
#include <utility>

namespace quon::relay {
namespace {

bool matchesNearby(const Member& member) { return member.nearby && !member.location.country.empty(); }

}  // namespace

std::vector<ConnId> MemberBook::put(ConnId conn, Member member) {
  std::set<ConnId> affected{conn};
  if (auto old = members_.find(conn); old != members_.end()) {
    collectAudience(old->second, affected);
    removeFromIndexes(conn, old->second);
  }
  addToIndexes(conn, member);
  collectAudience(member, affected);
  members_.insert_or_assign(conn, std::move(member));
  return {affected.begin(), affected.end()};
}

std::vector<ConnId> MemberBook::remove(ConnId conn) {
  auto old = members_.find(conn);
  if (old == members_.end()) return {};
  std::set<ConnId> affected;
  collectAudience(old->second, affected);
  removeFromIndexes(conn, old->second);
  members_.erase(old);
  affected.erase(conn);
  return {affected.begin(), affected.end()};
}

const Member* MemberBook::find(ConnId conn) const {
  auto it = members_.find(conn);
  return it == members_.end() ? nullptr : &it->second;
}

std::optional<ConnId> MemberBook::connOf(std::string_view id) const {
  auto it = connById_.find(id);
  if (it == connById_.end()) return std::nullopt;
  return it->second;
}

Roster MemberBook::rosterOf(ConnId conn) const {
  const Member& viewer = members_.at(conn);
  std::vector<std::pair<int, ConnId>> seen;
  if (const Group* office = groupIn(byOffice_, viewer.office))
    for (ConnId other : *office)
      if (other != conn) seen.emplace_back(kOfficeTier, other);
  if (matchesNearby(viewer))
    if (const Group* area = groupIn(nearbyByCountry_, viewer.location.country))
      for (ConnId other : *area) {
        const Member& candidate = members_.at(other);
        if (other == conn || candidate.office == viewer.office) continue;
        if (auto tier = tierBetween(viewer, candidate)) seen.emplace_back(*tier, other);
      }
  std::sort(seen.begin(), seen.end());

  Roster roster{{}, whereOf(viewer)};
  roster.peers.reserve(seen.size());
  for (auto [tier, other] : seen) {
    const Member& peer = members_.at(other);
    roster.peers.push_back({peer.id, peer.name, tier});
  }
  return roster;
}

void MemberBook::addToIndexes(ConnId conn, const Member& member) {
  connById_.insert_or_assign(member.id, conn);
  byOffice_[member.office].insert(conn);
  if (matchesNearby(member)) nearbyByCountry_[member.location.country].insert(conn);
}

void MemberBook::removeFromIndexes(ConnId conn, const Member& member) {
  if (auto it = connById_.find(member.id); it != connById_.end() && it->second == conn) connById_.erase(it);
  eraseFrom(byOffice_, member.office, conn);
  if (matchesNearby(member)) eraseFrom(nearbyByCountry_, member.location.country, conn);
}

void MemberBook::collectAudience(const Member& member, std::set<ConnId>& into) const {
  if (const Group* office = groupIn(byOffice_, member.office)) into.insert(office->begin(), office->end());
  if (matchesNearby(member))
    if (const Group* area = groupIn(nearbyByCountry_, member.location.country))
      into.insert(area->begin(), area->end());
}

void MemberBook::eraseFrom(GroupIndex& index, const std::string& key, ConnId conn) {
  auto group = index.find(key);
  if (group == index.end()) return;
  group->second.erase(conn);
  if (group->second.empty()) index.erase(group);
}

const MemberBook::Group* MemberBook::groupIn(const GroupIndex& index, const std::string& key) {
  auto it = index.find(key);
  return it == index.end() ? nullptr : &it->second;
}

}  // namespace quon::relay

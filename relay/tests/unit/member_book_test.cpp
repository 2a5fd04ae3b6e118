#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "presence/member_book.h"

namespace quon::relay {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

const Location kLyon{"Lyon", "ARA", "France"};
const Location kGrenoble{"Grenoble", "ARA", "France"};
const Location kParis{"Paris", "IDF", "France"};

Member member(const std::string& id, const std::string& office, bool nearby = false, Location location = {}) {
  return {id, "name-" + id, office, nearby, std::move(location)};
}

std::vector<std::pair<std::string, int>> ids_and_tiers(const Roster& roster) {
  std::vector<std::pair<std::string, int>> out;
  for (const auto& peer : roster.peers) out.emplace_back(peer.id, peer.tier);
  return out;
}

TEST(MemberBook, RosterListsOfficeFirstThenNearbyByTierInConnectionOrder) {
  MemberBook book;
  book.put(1, member("me", "HOME", true, kLyon));
  book.put(2, member("paris", "P1", true, kParis));
  book.put(3, member("lyon-b", "L2", true, kLyon));
  book.put(4, member("grenoble", "G1", true, kGrenoble));
  book.put(5, member("colleague", "HOME"));
  book.put(6, member("lyon-a", "L1", true, kLyon));
  book.put(7, member("near-colleague", "HOME", true, kLyon));
  book.put(8, member("hidden", "L3", false, kLyon));

  const auto roster = book.roster_of(1);
  EXPECT_THAT(ids_and_tiers(roster),
              ElementsAre(std::pair{"colleague", 0}, std::pair{"near-colleague", 0}, std::pair{"lyon-b", 1},
                          std::pair{"lyon-a", 1}, std::pair{"grenoble", 2}, std::pair{"paris", 3}));
  EXPECT_EQ(roster.where, "Lyon");
  EXPECT_EQ(roster.peers.front().name, "name-colleague");
}

TEST(MemberBook, NearbyPeersAreCappedClosestFirstWhileTheOfficeIsListedWhole) {
  MemberBook book(/*max_nearby_peers=*/2);
  book.put(1, member("me", "HOME", true, kLyon));
  book.put(2, member("paris", "P1", true, kParis));
  book.put(3, member("grenoble", "G1", true, kGrenoble));
  book.put(4, member("colleague-1", "HOME"));
  book.put(5, member("colleague-2", "HOME"));
  book.put(6, member("colleague-3", "HOME", true, kParis));
  EXPECT_THAT(ids_and_tiers(book.roster_of(1)),
              ElementsAre(std::pair{"colleague-1", 0}, std::pair{"colleague-2", 0},
                          std::pair{"colleague-3", 0}, std::pair{"grenoble", 2}, std::pair{"paris", 3}));

  // A closer newcomer takes the place of the farthest one.
  book.put(7, member("lyon", "L1", true, kLyon));
  EXPECT_THAT(ids_and_tiers(book.roster_of(1)),
              ElementsAre(std::pair{"colleague-1", 0}, std::pair{"colleague-2", 0},
                          std::pair{"colleague-3", 0}, std::pair{"lyon", 1}, std::pair{"grenoble", 2}));
}

TEST(MemberBook, ChangeConcernsEveryoneWhoSawTheMemberBeforeOrAfter) {
  MemberBook book;
  book.put(1, member("a", "OLD"));
  book.put(2, member("b", "OLD"));
  book.put(3, member("c", "NEW"));
  book.put(4, member("d", "ELSEWHERE"));
  book.put(5, member("lyon", "L1", true, kLyon));

  EXPECT_THAT(book.put(1, member("a", "NEW")), UnorderedElementsAre(1, 2, 3));
  EXPECT_THAT(book.put(1, member("a", "NEW", true, kParis)), UnorderedElementsAre(1, 3, 5));
  EXPECT_THAT(book.remove(1), UnorderedElementsAre(3, 5));
  EXPECT_TRUE(book.remove(1).empty());
}

TEST(MemberBook, FindsConnectionsByIdUntilTheyLeave) {
  MemberBook book;
  book.put(1, member("a", "OFF1"));
  EXPECT_EQ(book.conn_of("a"), 1u);
  EXPECT_EQ(book.conn_of("b"), std::nullopt);
  book.remove(1);
  EXPECT_EQ(book.conn_of("a"), std::nullopt);
  EXPECT_EQ(book.find(1), nullptr);
}

}  // namespace
}  // namespace quon::relay

#include "lan/known_peers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "lan/mdns.h"

namespace quon {
namespace {

std::vector<Peer> sorted(std::vector<Peer> peers) {
  std::sort(peers.begin(), peers.end(), [](const Peer& a, const Peer& b) { return a.id < b.id; });
  return peers;
}

TEST(KnownPeers, RemovalTakesEveryEntryOfThatServiceNameAndNothingElse) {
  KnownPeers peers;
  peers.upsert("a", {"Ann", {"10.0.0.1"}, "a._quon-games._tcp.local.", 1});
  peers.upsert("b", {"Bob", {"10.0.0.2"}, "b._quon-games._tcp.local.", 2});
  peers.upsert("c", {"Cid", {"10.0.0.3"}, "a._quon-games._tcp.local.", 3});

  peers.remove_service("a._quon-games._tcp.local.");
  EXPECT_EQ(peers.snapshot(), (std::vector<Peer>{{"b", "Bob"}}));
  peers.remove_service("nobody._quon-games._tcp.local.");
  EXPECT_EQ(peers.snapshot(), (std::vector<Peer>{{"b", "Bob"}}));
}

TEST(KnownPeers, ALaterResolutionOfAnIdReplacesTheEarlierOne) {
  KnownPeers peers;
  peers.upsert("a", {"Ann", {"10.0.0.1"}, "a1._quon-games._tcp.local.", 1});
  peers.upsert("b", {"Bob", {"10.0.0.2"}, "b._quon-games._tcp.local.", 2});
  peers.upsert("a", {"Annie", {"10.0.0.9"}, "a2._quon-games._tcp.local.", 9});

  EXPECT_EQ(sorted(peers.snapshot()), (std::vector<Peer>{{"a", "Annie"}, {"b", "Bob"}}));
  const PeerAddresses target = peers.addresses_of("a");
  EXPECT_EQ(target.addresses, (std::vector<std::string>{"10.0.0.9"}));
  EXPECT_EQ(target.port, 9);
  peers.remove_service("a1._quon-games._tcp.local.");  // the old name no longer matches
  EXPECT_EQ(peers.snapshot().size(), 2u);
}

TEST(KnownPeers, AddressesOfAPeerComeIpv4FirstAndAnUnknownPeerHasNone) {
  KnownPeers peers;
  peers.upsert("a", {"Ann", {"fe80::1", "10.0.0.1", "::1", "192.168.1.5"}, "a._quon-games._tcp.local.", 7});
  EXPECT_EQ(peers.addresses_of("a").addresses,
            (std::vector<std::string>{"10.0.0.1", "192.168.1.5", "fe80::1", "::1"}));
  EXPECT_TRUE(peers.addresses_of("nobody").addresses.empty());
}

TEST(MdnsTxt, ATxtEntryOver255BytesCannotBeAdvertised) {
  MdnsAdvertisement fits{"id", 1, {{"id", "abc"}, {"name", std::string(250, 'x')}}};  // "name=" + 250 = 255
  EXPECT_FALSE(txt_problem(fits));
  MdnsAdvertisement too_long{"id", 1, {{"id", "abc"}, {"name", std::string(251, 'x')}}};
  ASSERT_TRUE(txt_problem(too_long));
  EXPECT_NE(txt_problem(too_long)->find("\"name\""), std::string::npos);
}

}  // namespace
}  // namespace quon

// The LAN service over real loopback sockets, with mDNS replaced by an in-process fake.
#include "lan/lan.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "event_log.h"
#include "fake_mdns.h"
#include "lan/line_protocol.h"
#include "test_sockets.h"

namespace quon {
namespace {

using namespace std::chrono_literals;
using testing::Blackhole;
using testing::EventLog;
using testing::FakeMdnsNetwork;
using testing::RawClient;
using testing::RawServer;

// Long enough for a wrong extra event to show up on loopback.
constexpr auto kQuietPeriod = 300ms;

LanOptions loopback_options() {
  LanOptions options;
  options.listen_address = "127.0.0.1";
  return options;
}

struct Instance {
  EventLog log;
  std::unique_ptr<Lan> lan;
};

ResolvedService service_of(const std::string& id, const std::string& name, std::vector<std::string> addresses,
                           std::uint16_t port) {
  return {FakeMdnsNetwork::full_name_of(id), std::move(addresses), port, {{"id", id}, {"name", name}}};
}

class LanTest : public ::testing::Test {
 protected:
  std::unique_ptr<Instance> start(const std::string& id, const std::string& name = "Tester",
                                  LanOptions options = loopback_options()) {
    auto instance = std::make_unique<Instance>();
    instance->lan = Lan::start({id, name}, network_.starter(), instance->log.callback(), options);
    return instance;
  }

  FakeMdnsNetwork network_;  // outlives every instance of a test
};

// --- discovery ---------------------------------------------------------------

TEST_F(LanTest, TwoInstancesSeeEachOtherButNeverThemselves) {
  auto ann = start("a1", "Ann");
  auto bob = start("b2", "Bob");
  ASSERT_TRUE(ann->log.wait_for_peers({{"b2", "Bob"}}));
  EXPECT_EQ(bob->log.latest_peers(), (std::vector<Peer>{{"a1", "Ann"}}));
  for (const PeersEvent& published : bob->log.of_kind<PeersEvent>())
    for (const Peer& peer : published.peers) EXPECT_NE(peer.id, "b2");

  bob.reset();  // leaves the network
  EXPECT_TRUE(ann->log.wait_for_peers({}));
}

TEST_F(LanTest, ResolutionsBecomePeersByTheirTxtProperties) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> txt;
    std::optional<std::vector<Peer>> published;  // nothing: no "lan-peers" at all
  };
  const std::vector<Case> cases = {
      {"named peer", {{"id", "p"}, {"name", "Pia"}}, std::vector<Peer>{{"p", "Pia"}}},
      {"no name", {{"id", "p"}}, std::vector<Peer>{{"p", "Player"}}},
      {"name not UTF-8", {{"id", "p"}, {"name", "P\xff"}}, std::vector<Peer>{{"p", "Player"}}},
      {"no id", {{"name", "Pia"}}, std::nullopt},
      {"id not UTF-8", {{"id", "p\xff"}, {"name", "Pia"}}, std::nullopt},
      {"own id", {{"id", "me"}, {"name", "Me"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto me = start("me");
    const std::size_t before = me->log.of_kind<PeersEvent>().size();
    network_.announce({"x._quon-games._tcp.local.", {"127.0.0.1"}, 1, c.txt});
    const std::vector<PeersEvent> after = me->log.of_kind<PeersEvent>();
    if (c.published) {
      ASSERT_EQ(after.size(), before + 1) << c.what;
      EXPECT_EQ(after.back().peers, *c.published) << c.what;
    } else {
      EXPECT_EQ(after.size(), before) << c.what;
    }
  }
}

TEST_F(LanTest, RemovalDropsOnlyThatServiceAndIsAlwaysFollowedByTheWholeList) {
  auto me = start("me");
  network_.announce(service_of("p", "Pia", {"127.0.0.1"}, 1));
  network_.announce(service_of("q", "Quinn", {"127.0.0.1"}, 2));

  network_.withdraw(FakeMdnsNetwork::full_name_of("p"));
  EXPECT_EQ(me->log.latest_peers(), (std::vector<Peer>{{"q", "Quinn"}}));

  const std::size_t before = me->log.of_kind<PeersEvent>().size();
  network_.withdraw(FakeMdnsNetwork::full_name_of("nobody"));
  EXPECT_EQ(me->log.of_kind<PeersEvent>().size(), before + 1);
  EXPECT_EQ(me->log.latest_peers(), (std::vector<Peer>{{"q", "Quinn"}}));
}

// --- connections between two instances ---------------------------------------

TEST_F(LanTest, ConnectedInstancesExchangeLinesBothWays) {
  auto ann = start("a1", "Ann");
  auto bob = start("b2", "Bob");

  ann->lan->connect("j0", "b2");
  ann->lan->send("j0", "{\"t\":\"challenge\"}");
  ann->lan->send("j0", "two\nparts");
  ASSERT_TRUE(bob->log.wait_for_lines("in0", 2));
  EXPECT_EQ(bob->log.of_kind<InboundEvent>().front().conn, "in0");
  EXPECT_EQ(bob->log.of_kind<InboundEvent>().front().peer, "a1");
  EXPECT_EQ(bob->log.lines_of("in0"), (std::vector<std::string>{"{\"t\":\"challenge\"}", "two parts"}));

  bob->lan->send("in0", "{\"t\":\"accept\"}");
  ASSERT_TRUE(ann->log.wait_for_lines("j0", 1));
  EXPECT_EQ(ann->log.lines_of("j0"), (std::vector<std::string>{"{\"t\":\"accept\"}"}));
  EXPECT_TRUE(ann->log.of_kind<InboundEvent>().empty());  // the page already holds its outbound link
}

TEST_F(LanTest, ClosingAnOpenConnectionEndsItOnceOnBothSides) {
  auto ann = start("a1");
  auto bob = start("b2");
  ann->lan->connect("j0", "b2");
  ASSERT_TRUE(bob->log.wait_for_count<InboundEvent>(1));

  ann->lan->close("j0");
  ASSERT_TRUE(ann->log.wait_for_closed("j0"));
  ASSERT_TRUE(bob->log.wait_for_closed("in0"));
  ann->lan->close("j0");  // already gone: nothing
  ann->lan->send("j0", "late");
  std::this_thread::sleep_for(kQuietPeriod);
  EXPECT_EQ(ann->log.closed_count("j0"), 1u);
  EXPECT_EQ(bob->log.closed_count("in0"), 1u);
  EXPECT_TRUE(bob->log.lines_of("in0").empty());
}

TEST_F(LanTest, ReusingAnIdReplacesTheOldConnectionWithoutReportingItsEnd) {
  auto ann = start("a1");
  auto bob = start("b2");
  ann->lan->connect("j0", "b2");
  ASSERT_TRUE(bob->log.wait_for_count<InboundEvent>(1));

  ann->lan->connect("j0", "b2");
  ASSERT_TRUE(bob->log.wait_for_count<InboundEvent>(2));
  ASSERT_TRUE(bob->log.wait_for_closed("in0"));
  ann->lan->send("j0", "to the new one");
  ASSERT_TRUE(bob->log.wait_for_lines("in1", 1));
  EXPECT_TRUE(bob->log.lines_of("in0").empty());
  EXPECT_EQ(ann->log.closed_count("j0"), 0u);
}

// --- the outbound side against a hand-made peer --------------------------------

TEST_F(LanTest, LinesSentWhileConnectingFollowTheHelloInOrder) {
  // The peer's first address hangs, so early lines must wait in the queue.
  RawServer server("127.0.0.1");
  Blackhole hang("127.0.0.2", server.port());
  LanOptions options = loopback_options();
  options.connect_timeout = 300ms;
  auto me = start("me", "Me", options);
  network_.announce(service_of("raw", "Raw", {"127.0.0.2", "127.0.0.1"}, server.port()));

  me->lan->connect("j0", "raw");
  for (int i = 0; i < 50; ++i) me->lan->send("j0", "early " + std::to_string(i));
  std::optional<RawClient> peer = server.accept();
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->read_line(), "{\"hello\":\"me\"}");
  for (int i = 50; i < 100; ++i) me->lan->send("j0", "late " + std::to_string(i));

  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(peer->read_line(), (i < 50 ? "early " : "late ") + std::to_string(i));
}

TEST_F(LanTest, ClosingWhileConnectingEndsSilentlyEvenWhenTheConnectionThenSucceeds) {
  RawServer server("127.0.0.1");
  Blackhole hang("127.0.0.2", server.port());
  LanOptions options = loopback_options();
  options.connect_timeout = 300ms;
  auto me = start("me", "Me", options);
  network_.announce(service_of("raw", "Raw", {"127.0.0.2", "127.0.0.1"}, server.port()));

  me->lan->connect("j0", "raw");
  me->lan->send("j0", "queued");
  me->lan->close("j0");

  std::optional<RawClient> peer = server.accept();
  ASSERT_TRUE(peer);
  EXPECT_TRUE(peer->closed_within(2s));
  EXPECT_EQ(peer->read_line(0ms), std::nullopt);  // neither hello nor queued line was written
  std::this_thread::sleep_for(kQuietPeriod);
  EXPECT_TRUE(me->log.of_kind<ClosedEvent>().empty());
}

TEST_F(LanTest, AConnectionThatCannotBeMadeIsReportedClosed) {
  const std::uint16_t nobody_listens = testing::unused_port();
  Blackhole hang("127.0.0.2", nobody_listens);
  struct Case {
    const char* what;
    std::optional<std::vector<std::string>> addresses;  // nothing: the peer is not known
  };
  const std::vector<Case> cases = {
      {"unknown peer", std::nullopt},
      {"known peer without addresses", std::vector<std::string>{}},
      {"IPv6-only peer", std::vector<std::string>{"::1"}},
      {"refused, then timed out", std::vector<std::string>{"127.0.0.1", "127.0.0.2"}},
  };
  LanOptions options = loopback_options();
  options.connect_timeout = 200ms;
  auto me = start("me", "Me", options);
  int next = 0;
  for (const Case& c : cases) {
    const std::string peer = "peer" + std::to_string(next);
    const std::string conn = "j" + std::to_string(next++);
    if (c.addresses) network_.announce(service_of(peer, "P", *c.addresses, nobody_listens));
    me->lan->connect(conn, peer);
    me->lan->send(conn, "lost");
    EXPECT_TRUE(me->log.wait_for_closed(conn)) << c.what;
  }
  std::this_thread::sleep_for(kQuietPeriod);
  for (int i = 0; i < next; ++i) EXPECT_EQ(me->log.closed_count("j" + std::to_string(i)), 1u);
}

TEST_F(LanTest, EachAddressGetsTheConnectTimeOut) {
  const std::uint16_t port = testing::unused_port();
  Blackhole first("127.0.0.2", port);
  Blackhole second("127.0.0.3", port);
  LanOptions options = loopback_options();
  options.connect_timeout = 200ms;
  auto me = start("me", "Me", options);
  network_.announce(service_of("slow", "Slow", {"127.0.0.2", "127.0.0.3"}, port));

  const auto started = std::chrono::steady_clock::now();
  me->lan->connect("j0", "slow");
  ASSERT_TRUE(me->log.wait_for_closed("j0"));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 400ms);
  EXPECT_LT(took, 2s);
}

// --- the inbound side against a hand-made peer ---------------------------------

TEST_F(LanTest, HandshakeAcceptsOnlyAHelloObjectWithAStringId) {
  struct Case {
    std::string first_line;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"{\"hello\":\"peer\"}\n", true},
      {" {\"hello\":\"peer\"} \r\n", true},
      {"{\"hello\":5}\n", false},
      {"[\"hello\",\"peer\"]\n", false},
      {"\"peer\"\n", false},
      {"hello peer\n", false},
      {"\n", false},
      {"{\"hello\":\"p\xff\"}\n", false},  // not UTF-8
  };
  auto me = start("me");
  std::size_t accepted = 0;
  std::vector<RawClient> clients;  // kept open: an accepted connection must not end
  for (const Case& c : cases) {
    RawClient& client = clients.emplace_back(me->lan->port());
    client.write(c.first_line + "after\n");
    if (c.accepted) {
      const std::string conn = "in" + std::to_string(accepted++);
      EXPECT_TRUE(me->log.wait_for_lines(conn, 1)) << c.first_line;
      EXPECT_EQ(me->log.of_kind<InboundEvent>().back().peer, "peer");
    } else {
      EXPECT_TRUE(client.closed_within(2s)) << c.first_line;
    }
  }
  std::this_thread::sleep_for(kQuietPeriod);
  EXPECT_EQ(me->log.of_kind<InboundEvent>().size(), accepted);
  EXPECT_EQ(me->log.of_kind<LineEvent>().size(), accepted);
  EXPECT_TRUE(me->log.of_kind<ClosedEvent>().empty());
}

TEST_F(LanTest, BytesThatArriveWithTheHelloAreNotLost) {
  auto me = start("me");
  RawClient client(me->lan->port());
  client.write("{\"hello\":\"peer\"}\nfirst\r\n\n\r\nsecond\nthird");
  ASSERT_TRUE(me->log.wait_for_lines("in0", 2));
  client.write("\n");
  ASSERT_TRUE(me->log.wait_for_lines("in0", 3));
  EXPECT_EQ(me->log.lines_of("in0"), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(me->log.of_kind<InboundEvent>().front().peer, "peer");
}

TEST_F(LanTest, InboundConnectionsAreNumberedInOrder) {
  auto me = start("me");
  RawClient first(me->lan->port());
  first.write("{\"hello\":\"x\"}\n");
  ASSERT_TRUE(me->log.wait_for_count<InboundEvent>(1));
  RawClient second(me->lan->port());
  second.write("{\"hello\":\"y\"}\n");
  ASSERT_TRUE(me->log.wait_for_count<InboundEvent>(2));
  const auto inbound = me->log.of_kind<InboundEvent>();
  EXPECT_EQ(inbound[0].conn, "in0");
  EXPECT_EQ(inbound[0].peer, "x");
  EXPECT_EQ(inbound[1].conn, "in1");
  EXPECT_EQ(inbound[1].peer, "y");

  first.close();
  ASSERT_TRUE(me->log.wait_for_closed("in0"));
  me->lan->send("in1", "still here");
  EXPECT_EQ(second.read_line(), "still here");
}

TEST_F(LanTest, AnOpenConnectionEndsOnABrokenLine) {
  struct Case {
    const char* what;
    std::string bad_line;
  };
  const std::vector<Case> cases = {
      {"invalid UTF-8", "bad \xc3\x28 byte\n"},
      {"longer than 64 KiB", std::string(64 * 1024 + 1, 'x') + "\n"},
  };
  auto me = start("me");
  int next = 0;
  for (const Case& c : cases) {
    const std::string conn = "in" + std::to_string(next++);
    RawClient client(me->lan->port());
    client.write("{\"hello\":\"peer\"}\n" + std::string(64 * 1024, 'y') + "\n" + c.bad_line + "never seen\n");
    EXPECT_TRUE(me->log.wait_for_closed(conn)) << c.what;
    EXPECT_TRUE(client.closed_within(2s)) << c.what;
    ASSERT_EQ(me->log.lines_of(conn).size(), 1u) << c.what;  // the line of exactly 64 KiB passed
    EXPECT_EQ(me->log.lines_of(conn).front().size(), 64u * 1024);
  }
}

TEST_F(LanTest, AConnectionWithoutAHelloInTimeIsClosedWithoutAnEvent) {
  LanOptions options = loopback_options();
  options.hello_timeout = 200ms;
  auto me = start("me", "Me", options);
  RawClient silent(me->lan->port());
  RawClient trickling(me->lan->port());
  trickling.write("{\"hel");
  std::this_thread::sleep_for(100ms);
  trickling.write("lo\":");
  EXPECT_TRUE(silent.closed_within(2s));
  EXPECT_TRUE(trickling.closed_within(2s));
  EXPECT_TRUE(me->log.events().empty());
}

TEST_F(LanTest, InboundConnectionsBeyondTheCapAreClosedOnArrival) {
  LanOptions options = loopback_options();
  options.max_inbound_connections = 2;
  auto me = start("me", "Me", options);
  RawClient first(me->lan->port());
  first.write("{\"hello\":\"x\"}\n");
  ASSERT_TRUE(me->log.wait_for_count<InboundEvent>(1));
  RawClient second(me->lan->port());

  RawClient third(me->lan->port());
  EXPECT_TRUE(third.closed_within(2s));
  EXPECT_FALSE(second.closed_within(kQuietPeriod));

  // A slot frees once the first connection's thread has ended, just after its "lan-closed".
  first.close();
  ASSERT_TRUE(me->log.wait_for_closed("in0"));
  std::vector<RawClient> later;
  for (int attempt = 0; attempt < 20 && me->log.of_kind<InboundEvent>().size() < 2; ++attempt) {
    RawClient& next = later.emplace_back(me->lan->port());
    next.write("{\"hello\":\"z\"}\n");
    me->log.wait_for_count<InboundEvent>(2, 100ms);
  }
  EXPECT_EQ(me->log.of_kind<InboundEvent>().size(), 2u);
}

// --- a peer that does not read ------------------------------------------------

// Sends numbered lines of about 1 KiB from a thread of its own, as the page's
// commands would, and answers the longest that one call took.
std::future<std::chrono::steady_clock::duration> send_lines(Lan& lan, const std::string& conn, int count) {
  return std::async(std::launch::async, [&lan, conn, count] {
    const std::string filler(1000, '.');
    std::chrono::steady_clock::duration longest{};
    for (int i = 0; i < count; ++i) {
      const auto started = std::chrono::steady_clock::now();
      lan.send(conn, std::to_string(i) + filler);
      longest = std::max(longest, std::chrono::steady_clock::now() - started);
    }
    return longest;
  });
}

// Far more than the kernel buffers on both ends of a loopback connection take.
constexpr int kFloodLines = 8000;

TEST_F(LanTest, APeerThatStopsReadingNeverHoldsUpSendsAndIsClosedOnce) {
  struct Case {
    const char* what;
    bool inbound;
    std::size_t max_queued_bytes;
    std::chrono::milliseconds stall_timeout;
  };
  const std::vector<Case> cases = {
      {"inbound, queue passes its limit", true, 1024 * 1024, 1h},
      {"outbound, queue passes its limit", false, 1024 * 1024, 1h},
      {"inbound, nothing taken for the stall time", true, 64 * 1024 * 1024, 300ms},
      {"outbound, nothing taken for the stall time", false, 64 * 1024 * 1024, 300ms},
  };
  for (const Case& c : cases) {
    LanOptions options = loopback_options();
    options.max_queued_bytes = c.max_queued_bytes;
    options.send_stall_timeout = c.stall_timeout;
    auto me = start("me", "Me", options);
    RawServer server("127.0.0.1");
    std::optional<RawClient> peer;
    std::string conn;
    if (c.inbound) {
      peer.emplace(me->lan->port());
      peer->write("{\"hello\":\"mute\"}\n");
      ASSERT_TRUE(me->log.wait_for_count<InboundEvent>(1)) << c.what;
      conn = "in0";
    } else {
      network_.announce(service_of("mute", "Mute", {"127.0.0.1"}, server.port()));
      me->lan->connect("j0", "mute");
      peer = server.accept();
      ASSERT_TRUE(peer) << c.what;
      ASSERT_EQ(peer->read_line(), "{\"hello\":\"me\"}") << c.what;  // open now; not another byte is read
      conn = "j0";
    }

    auto longest_call = send_lines(*me->lan, conn, kFloodLines);
    const bool returned = longest_call.wait_for(30s) == std::future_status::ready;
    if (!returned) peer->close();  // frees a send stuck on the socket, so the test can end
    ASSERT_TRUE(returned) << c.what << ": a send waited on the peer";
    EXPECT_LT(longest_call.get(), 1s) << c.what;

    EXPECT_TRUE(me->log.wait_for_closed(conn)) << c.what;
    EXPECT_TRUE(peer->closed_within(5s)) << c.what;
    me->lan->send(conn, "after the end");
    std::this_thread::sleep_for(kQuietPeriod);
    EXPECT_EQ(me->log.closed_count(conn), 1u) << c.what;
  }
}

TEST_F(LanTest, APeerThatReadsLateGetsEveryLineWholeAndInOrder) {
  LanOptions options = loopback_options();
  options.max_queued_bytes = 64 * 1024 * 1024;
  auto me = start("me", "Me", options);
  RawClient peer(me->lan->port());
  peer.write("{\"hello\":\"late\"}\n");
  ASSERT_TRUE(me->log.wait_for_count<InboundEvent>(1));

  ASSERT_EQ(send_lines(*me->lan, "in0", kFloodLines).wait_for(30s), std::future_status::ready);
  const std::string filler(1000, '.');
  for (int i = 0; i < kFloodLines; ++i) {
    const std::optional<std::string> line = peer.read_line();
    ASSERT_EQ(line, std::to_string(i) + filler);
  }
  EXPECT_EQ(me->log.closed_count("in0"), 0u);
}

TEST_F(LanTest, AConnectionStillOpeningIsClosedOnceWhenItsQueuePassesTheLimit) {
  RawServer server("127.0.0.1");
  Blackhole hang("127.0.0.2", server.port());
  LanOptions options = loopback_options();
  options.connect_timeout = 300ms;
  options.max_queued_bytes = 4096;
  auto me = start("me", "Me", options);
  network_.announce(service_of("raw", "Raw", {"127.0.0.2", "127.0.0.1"}, server.port()));

  me->lan->connect("j0", "raw");
  for (int i = 0; i < 3; ++i) me->lan->send("j0", std::string(1000, 'a'));
  EXPECT_EQ(me->log.closed_count("j0"), 0u);
  for (int i = 0; i < 3; ++i) me->lan->send("j0", std::string(1000, 'b'));
  EXPECT_EQ(me->log.closed_count("j0"), 1u);

  // The late connection finds its entry gone: no hello, no queued line, no second event.
  std::optional<RawClient> peer = server.accept();
  ASSERT_TRUE(peer);
  EXPECT_TRUE(peer->closed_within(2s));
  EXPECT_EQ(peer->read_line(0ms), std::nullopt);
  std::this_thread::sleep_for(kQuietPeriod);
  EXPECT_EQ(me->log.closed_count("j0"), 1u);
}

TEST_F(LanTest, StoppingEndsEveryThreadPromptlyAndQuietly) {
  const std::uint16_t port = testing::unused_port();
  Blackhole hang("127.0.0.2", port);
  LanOptions options = loopback_options();
  options.connect_timeout = 10s;
  auto ann = start("a1", "Ann", options);
  auto bob = start("b2", "Bob", options);
  network_.announce(service_of("slow", "Slow", {"127.0.0.2"}, port));
  ann->lan->connect("j0", "b2");
  ann->lan->connect("j1", "slow");
  RawClient silent(ann->lan->port());
  ASSERT_TRUE(bob->log.wait_for_count<InboundEvent>(1));
  const std::size_t reported = ann->log.events().size();

  const auto started = std::chrono::steady_clock::now();
  ann->lan.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_EQ(ann->log.events().size(), reported);
  EXPECT_TRUE(bob->log.wait_for_closed("in0"));
  EXPECT_TRUE(silent.closed_within(2s));
}

}  // namespace
}  // namespace quon

// The four LAN commands and the page events, through the host's command table.
#include "lan/lan_commands.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "fake_mdns.h"

namespace quon {
namespace {

using namespace std::chrono_literals;
using testing::FakeMdnsNetwork;

struct PageEventSeen {
  std::string name;
  json payload;
  bool operator==(const PageEventSeen&) const = default;
};

class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, json payload) override {
    std::lock_guard lock(mutex_);
    seen_.push_back({std::string(event), std::move(payload)});
    changed_.notify_all();
  }

  std::vector<PageEventSeen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  bool wait_for(const PageEventSeen& expected) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s,
                             [&] { return std::find(seen_.begin(), seen_.end(), expected) != seen_.end(); });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<PageEventSeen> seen_;
};

// One host: its command table, its LAN state and what its page hears.
struct Host {
  CommandTable commands;
  LanState state;
  RecordingSink page;

  Host(MdnsStarter mdns, LanIdentity identity) {
    LanSetup setup{std::move(mdns), [identity] { return identity; }, {}};
    setup.options.listen_address = "127.0.0.1";
    register_lan_commands(commands, state, page, std::move(setup));
  }

  DispatchResult call(std::string_view command, json args = json::object()) {
    return commands.dispatch(command, args);
  }
};

TEST(LanCommands, StartAnswersTheSameIdentityEveryTimeAndStartsOnce) {
  FakeMdnsNetwork network;
  Host host(network.starter(), {"18c4f2a91b3", "Élise"});

  const DispatchResult first = host.call("lan_start");
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.value, json::array({"18c4f2a91b3", "Élise"}));
  const std::uint16_t port = host.state.lan->port();

  const DispatchResult second = host.call("lan_start");
  EXPECT_EQ(second.value, first.value);
  EXPECT_EQ(host.state.lan->port(), port);
  EXPECT_EQ(network.registrations(), 1);
}

TEST(LanCommands, AFailedStartAnswersTheErrorAndALaterCallTriesAgain) {
  FakeMdnsNetwork network;
  bool daemon_up = false;
  const MdnsStarter flaky = [&](const MdnsAdvertisement& advertisement, MdnsBrowseHandlers handlers) {
    if (!daemon_up)
      return FakeMdnsNetwork::failing("mDNS is not available (avahi-daemon): Daemon not running")(
          advertisement, std::move(handlers));
    return network.starter()(advertisement, std::move(handlers));
  };
  Host host(flaky, {"abc", "Ann"});

  const DispatchResult failed = host.call("lan_start");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "mDNS is not available (avahi-daemon): Daemon not running");
  EXPECT_EQ(host.state.lan, nullptr);

  for (const auto& [command, args] :
       std::vector<std::pair<std::string, json>>{{"lan_connect", {{"conn", "j0"}, {"peerId", "x"}}},
                                                 {"lan_send", {{"conn", "j0"}, {"line", "hi"}}},
                                                 {"lan_close", {{"conn", "j0"}}}}) {
    const DispatchResult result = host.call(command, args);
    EXPECT_TRUE(result.ok) << command;
    EXPECT_EQ(result.value, nullptr) << command;
  }

  daemon_up = true;
  const DispatchResult retried = host.call("lan_start");
  ASSERT_TRUE(retried.ok) << retried.error;
  EXPECT_EQ(retried.value, json::array({"abc", "Ann"}));
  EXPECT_TRUE(host.page.seen().empty());
}

TEST(LanCommands, DisplayNameAnswersTheUsersNameWhetherOrNotTheServiceStarted) {
  FakeMdnsNetwork network;
  bool daemon_up = false;
  const MdnsStarter flaky = [&](const MdnsAdvertisement& advertisement, MdnsBrowseHandlers handlers) {
    if (!daemon_up) return FakeMdnsNetwork::failing("Daemon not running")(advertisement, std::move(handlers));
    return network.starter()(advertisement, std::move(handlers));
  };
  Host host(flaky, {"abc", "Élise"});

  EXPECT_EQ(host.call("display_name").value, "Élise");
  EXPECT_FALSE(host.call("lan_start").ok);
  const DispatchResult without_lan = host.call("display_name");
  ASSERT_TRUE(without_lan.ok) << without_lan.error;
  EXPECT_EQ(without_lan.value, "Élise");

  daemon_up = true;
  ASSERT_TRUE(host.call("lan_start").ok);
  EXPECT_EQ(host.call("display_name").value, "Élise");
}

TEST(LanCommands, ADisplayNameTooLongForMdnsMakesTheStartFail) {
  FakeMdnsNetwork network;
  Host host(network.starter(), {"abc", std::string(300, 'N')});
  const DispatchResult result = host.call("lan_start");
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("255 bytes"), std::string::npos) << result.error;
  EXPECT_EQ(host.state.lan, nullptr);
}

TEST(LanCommands, TwoHostsTalkThroughCommandsAndPageEvents) {
  FakeMdnsNetwork network;
  Host ann(network.starter(), {"a1", "Ann"});
  Host bob(network.starter(), {"b2", "Bob"});
  ASSERT_TRUE(ann.call("lan_start").ok);
  ASSERT_TRUE(bob.call("lan_start").ok);
  EXPECT_TRUE(ann.page.wait_for({"lan-peers", json::array({{{"id", "b2"}, {"name", "Bob"}}})}));

  EXPECT_EQ(ann.call("lan_connect", {{"conn", "j0"}, {"peerId", "b2"}}).value, nullptr);
  EXPECT_EQ(ann.call("lan_send", {{"conn", "j0"}, {"line", "{\"t\":\"challenge\"}"}}).value, nullptr);
  EXPECT_TRUE(bob.page.wait_for({"lan-inbound", {{"conn", "in0"}, {"peer", "a1"}}}));
  EXPECT_TRUE(bob.page.wait_for({"lan-line", {{"conn", "in0"}, {"line", "{\"t\":\"challenge\"}"}}}));

  bob.call("lan_send", {{"conn", "in0"}, {"line", "{\"t\":\"accept\"}"}});
  EXPECT_TRUE(ann.page.wait_for({"lan-line", {{"conn", "j0"}, {"line", "{\"t\":\"accept\"}"}}}));

  EXPECT_EQ(ann.call("lan_close", {{"conn", "j0"}}).value, nullptr);
  EXPECT_TRUE(ann.page.wait_for({"lan-closed", {{"conn", "j0"}}}));
  EXPECT_TRUE(bob.page.wait_for({"lan-closed", {{"conn", "in0"}}}));
}

}  // namespace
}  // namespace quon

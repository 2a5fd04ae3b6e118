#pragma once
// Presence shared by relay nodes through Redis (layout in relay/README.md, "Several nodes").
//
// Each node keeps the members it can show its own clients (its own plus those of other nodes
// in the same offices and countries) in a LocalPresence, which ranks and paces rosters as on
// one node. Redis holds who owns which id, one hash of members per office and per country,
// and carries member changes and forwarded frames between nodes over sharded pub/sub.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "presence/local_presence.h"
#include "presence/redis_link.h"

namespace quon::relay {

// How long a node's claims on ids and its liveness key outlive its last refresh, and how often
// it refreshes them: a node that dies leaves other nodes' rosters within the time to live
// plus one check.
inline constexpr auto kRedisEntryLifetime = std::chrono::seconds(8);
inline constexpr auto kRedisRefreshEvery = std::chrono::seconds(3);

class RedisPresence final : public Presence, public RedisLinkEvents {
 public:
  using Clock = std::chrono::steady_clock;

  // `node` names this node's process uniquely (also across restarts).
  RedisPresence(std::string node, PresenceLimits limits);
  // The link must call back into this object; it is attached once both exist.
  void attach(RedisLink& link) {
    link_ = &link;
    link.subscribe(node_channel_);
  }

  Admission join(ConnId conn, PresenceClient& client, Member member) override;
  void update(ConnId conn, Member member) override;
  void leave(ConnId conn) override;
  bool route(ConnId from, std::string_view to, const SharedFrame& frame) override;
  std::optional<Clock::time_point> next_roster_due() const override { return local_.next_roster_due(); }
  void send_due_rosters(Clock::time_point now, std::size_t max_count) override {
    local_.send_due_rosters(now, max_count);
  }

  void on_connected() override;
  void on_disconnected() override;
  void on_subscribed(std::string_view channel) override;
  void on_message(std::string_view channel, std::string_view payload) override;
  void on_tick(Clock::time_point now) override;
  void on_settled() override {
    if (wake_) wake_();
  }
  void set_wake(std::function<void()> wake) override { wake_ = std::move(wake); }

  // The node is stopping: gives up its liveness key (its clients have left by now).
  void retire();

  static std::string node_key(std::string_view node);
  static std::string office_key(std::string_view office);
  static std::string area_key(std::string_view country);
  static std::string id_key(std::string_view id);

 private:
  // One of this node's connections.
  struct Local {
    PresenceClient* client;
    Member member;
    bool watching = false;  // admitted: its channels are subscribed
    bool shown = false;     // in local_, seen by this node's clients
    bool claimed = false;   // Redis confirmed this node holds the id (since it last connected)
  };
  // What this node last wrote for one of its connections.
  struct Published {
    std::set<std::string> keys;  // the hashes holding its entry
    std::uint64_t version = 0;
  };
  // A member of another node, known as `alias` here.
  struct Remote {
    std::string node;
    std::string conn;  // on its node
    std::string node_channel;
    ConnId alias = 0;
    std::uint64_t version = 0;
    std::optional<Member> member;    // none once it left
    Clock::time_point gone_since{};  // while `member` is none
    std::set<std::string> seen_on;   // the member's hashes it was announced in
  };

  void claim(ConnId conn);
  void on_claim_answer(ConnId conn, const std::string& id, const RedisReply& reply);
  void admit(ConnId conn, Local& local);
  void show(ConnId conn, Local& local);
  bool awaits_snapshot(const Member& member) const;
  void show_ready();
  void evict(ConnId conn, const std::string& reason);

  // Brings Redis in line with this node's member `conn` (or its absence): its entry in the
  // hashes it belongs to, and an announcement to the nodes that watch them.
  void publish(ConnId conn);
  void release_id(const std::string& id);

  void watch(const Member& member);
  void unwatch(const Member& member);
  void retain_channel(const std::string& channel);
  void release_channel(const std::string& channel);
  bool watched(const Member& member) const;

  void apply_put(const std::string& node, std::string_view conn, std::uint64_t version, std::string_view body,
                 const std::string& source);
  void apply_delete(const std::string& node, std::string_view conn, std::uint64_t version);
  void forget_remote(Remote& remote);
  void drop_node(const std::string& node);
  void deliver(std::string_view payload);
  void refresh_entries();

  std::string node_;
  LocalPresence local_;
  RedisLink* link_ = nullptr;
  std::function<void()> wake_;
  std::string node_channel_;
  std::unordered_map<ConnId, Local> locals_;
  std::unordered_map<std::string, ConnId> local_ids_;
  std::unordered_map<ConnId, Published> published_;
  std::vector<std::string> ids_to_release_;          // ids let go of while Redis was away
  std::unordered_map<std::string, Remote> remotes_;  // by "node conn"
  std::unordered_map<ConnId, std::string> remote_by_alias_;
  std::unordered_map<std::string, std::set<std::string>> remotes_on_;  // channel → remotes it told of
  std::map<std::string, int> channel_users_;
  std::map<std::string, Clock::time_point> loading_;  // subscribed since, hash not read yet
  ConnId next_alias_ = ConnId{1} << 62;
  Clock::time_point next_refresh_{};
};

}  // namespace quon::relay

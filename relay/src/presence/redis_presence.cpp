#include "presence/redis_presence.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <utility>

namespace quon::relay {
namespace {

using json = nlohmann::json;

// Takes the id for this node unless another node holds it; also renews this node's own claim.
constexpr const char* kClaimScript =
    "local v = redis.call('GET', KEYS[1]) "
    "if v == false or v == ARGV[1] then redis.call('SET', KEYS[1], ARGV[1], 'PX', ARGV[2]) return 1 end "
    "return 0";
// Lets go of the id only while this node holds it.
constexpr const char* kReleaseScript =
    "if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end return 0";

// A remote member that left is remembered this long, so that an older announcement of it
// (from a hash read that crossed its departure) cannot bring it back.
constexpr auto kForgetGoneAfter = std::chrono::seconds(60);
constexpr auto kSnapshotWait = std::chrono::seconds(2);

const std::string kLifetimeMs =
    std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(kRedisEntryLifetime).count());

std::string encode_member(const Member& member) {
  return json{{"i", member.id},
              {"n", member.name},
              {"o", member.office},
              {"y", member.nearby},
              {"c", member.location.city},
              {"r", member.location.region},
              {"k", member.location.country}}
      .dump();
}

std::optional<Member> decode_member(std::string_view text) {
  const json value = json::parse(text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  try {
    return Member{value.at("i").get<std::string>(),
                  value.at("n").get<std::string>(),
                  value.at("o").get<std::string>(),
                  value.at("y").get<bool>(),
                  {value.at("c").get<std::string>(), value.at("r").get<std::string>(),
                   value.at("k").get<std::string>()}};
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// Splits off the text up to the next space.
std::string_view next_word(std::string_view& text) {
  const auto space = text.find(' ');
  const auto word = text.substr(0, space);
  text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
  return word;
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool lists_nearby(const Member& member) { return member.nearby && !member.location.country.empty(); }

std::set<std::string> hashes_of(const Member& member) {
  std::set<std::string> keys{RedisPresence::office_key(member.office)};
  if (lists_nearby(member)) keys.insert(RedisPresence::area_key(member.location.country));
  return keys;
}

}  // namespace

RedisPresence::RedisPresence(std::string node, PresenceLimits limits)
    : node_(std::move(node)), local_(limits), node_channel_(node_key(node_)) {}

std::string RedisPresence::node_key(std::string_view node) { return "quon:node:{" + std::string(node) + "}"; }
std::string RedisPresence::office_key(std::string_view office) {
  return "quon:office:{" + std::string(office) + "}";
}
std::string RedisPresence::area_key(std::string_view country) {
  return "quon:area:{" + std::string(country) + "}";
}
std::string RedisPresence::id_key(std::string_view id) { return "quon:id:" + std::string(id); }

// --- this node's clients ---

Presence::Admission RedisPresence::join(ConnId conn, PresenceClient& client, Member member) {
  if (local_ids_.contains(member.id) || local_.conn_of(member.id)) return Admission::IdInUse;
  local_ids_.emplace(member.id, conn);
  auto& local = locals_.insert_or_assign(conn, Local{&client, std::move(member)}).first->second;
  if (link_ && link_->connected()) {
    claim(conn);
  } else {
    admit(conn, local);  // served locally; claimed once Redis is back
  }
  return Admission::Admitted;
}

void RedisPresence::update(ConnId conn, Member member) {
  auto it = locals_.find(conn);
  if (it == locals_.end()) return;
  Local& local = it->second;
  const Member old = std::exchange(local.member, std::move(member));
  if (!local.watching) return;  // admitted with its latest hello once claimed
  watch(local.member);
  if (local.shown) {
    local_.update(conn, local.member);
    publish(conn);
  }
  // Only after the update: other nodes' members that the old hello alone showed would
  // otherwise leave the client's roster first, in a roster still made for the old hello.
  unwatch(old);
  if (!local.shown && !awaits_snapshot(local.member)) show(conn, local);
}

void RedisPresence::leave(ConnId conn) {
  auto it = locals_.find(conn);
  if (it == locals_.end()) return;
  const Local local = std::move(it->second);
  locals_.erase(it);
  local_ids_.erase(local.member.id);
  if (!local.watching) return;  // the pending claim's answer lets the id go
  unwatch(local.member);
  if (local.shown) {
    local_.leave(conn);
    publish(conn);
  }
  release_id(local.member.id);  // only if this node holds it
}

void RedisPresence::claim(ConnId conn) {
  const std::string id = locals_.at(conn).member.id;
  link_->command({"EVAL", kClaimScript, "1", id_key(id), node_, kLifetimeMs},
                 [this, conn, id](const RedisReply& reply) { on_claim_answer(conn, id, reply); });
}

void RedisPresence::on_claim_answer(ConnId conn, const std::string& id, const RedisReply& reply) {
  auto it = locals_.find(conn);
  if (it == locals_.end()) {
    // Left while the claim was on its way.
    if (reply.type == RedisReply::Type::Integer && reply.integer == 1 && !local_ids_.contains(id))
      release_id(id);
    return;
  }
  Local& local = it->second;
  if (reply.failed()) {
    // Redis went away meanwhile: serve the client here, and claim again once it is back.
    if (!local.watching) admit(conn, local);
    return;
  }
  if (reply.integer != 1) return evict(conn, "id in use");
  if (local.claimed) return;  // a renewal
  local.claimed = true;
  if (local.shown)
    publish(conn);
  else if (!local.watching)
    admit(conn, local);
}

// Listens to the member's channels, and lists it once their hashes are read, so that its
// first roster already holds the other nodes' members.
void RedisPresence::admit(ConnId conn, Local& local) {
  local.watching = true;
  watch(local.member);
  if (!awaits_snapshot(local.member)) show(conn, local);
}

void RedisPresence::show(ConnId conn, Local& local) {
  if (local_.join(conn, *local.client, local.member) == Admission::IdInUse) return evict(conn, "id in use");
  local.shown = true;
  publish(conn);
}

bool RedisPresence::awaits_snapshot(const Member& member) const {
  for (const auto& key : hashes_of(member))
    if (loading_.contains(key)) return true;
  return false;
}

void RedisPresence::show_ready() {
  std::vector<ConnId> ready;
  for (const auto& [conn, local] : locals_)
    if (local.watching && !local.shown && !awaits_snapshot(local.member)) ready.push_back(conn);
  for (ConnId conn : ready)
    if (auto it = locals_.find(conn); it != locals_.end()) show(conn, it->second);
}

void RedisPresence::evict(ConnId conn, const std::string& reason) {
  auto it = locals_.find(conn);
  if (it == locals_.end()) return;
  const Local local = std::move(it->second);
  locals_.erase(it);
  local_ids_.erase(local.member.id);
  if (local.watching) unwatch(local.member);
  if (local.shown) {
    local_.leave(conn);
    publish(conn);
  }
  local.client->evicted(reason);
}

// --- writing this node's members to Redis ---

void RedisPresence::publish(ConnId conn) {
  if (!link_ || !link_->connected()) return;  // everything is written again on reconnecting
  const auto local = locals_.find(conn);
  const bool listed = local != locals_.end() && local->second.shown && local->second.claimed;
  const std::set<std::string> now = listed ? hashes_of(local->second.member) : std::set<std::string>{};

  auto& entry = published_[conn];
  // Every change gets a new version, so other nodes can tell an older announcement from a
  // newer one that reached them first on another channel.
  const std::string version = std::to_string(++entry.version);
  const std::string field = node_ + " " + std::to_string(conn);
  for (const auto& key : entry.keys)
    if (!now.contains(key)) {
      link_->command({"HDEL", key, field});
      link_->command({"SPUBLISH", key, "D " + field + " " + version});
    }
  if (listed) {
    const std::string body = encode_member(local->second.member);
    for (const auto& key : now) {
      link_->command({"HSET", key, field, version + " " + body});
      link_->command({"SPUBLISH", key, "P " + field + " " + version + " " + body});
    }
  }
  if (now.empty())
    published_.erase(conn);
  else
    entry.keys = now;
}

void RedisPresence::release_id(const std::string& id) {
  if (link_ && link_->connected())
    link_->command({"EVAL", kReleaseScript, "1", id_key(id), node_});
  else
    ids_to_release_.push_back(id);
}

// --- what this node listens to ---

void RedisPresence::watch(const Member& member) {
  for (const auto& key : hashes_of(member)) retain_channel(key);
}

void RedisPresence::unwatch(const Member& member) {
  for (const auto& key : hashes_of(member)) release_channel(key);
}

void RedisPresence::retain_channel(const std::string& channel) {
  if (++channel_users_[channel] != 1 || !link_) return;
  link_->subscribe(channel);
  if (link_->connected()) loading_.emplace(channel, Clock::now());
}

void RedisPresence::release_channel(const std::string& channel) {
  auto it = channel_users_.find(channel);
  if (it == channel_users_.end() || --it->second > 0) return;
  channel_users_.erase(it);
  loading_.erase(channel);
  if (link_) link_->unsubscribe(channel);
  // Remote members only that channel told of would no longer be kept current.
  auto told = remotes_on_.extract(channel);
  if (told.empty()) return;
  for (const auto& key : told.mapped()) {
    auto remote = remotes_.find(key);
    if (remote == remotes_.end()) continue;
    remote->second.seen_on.erase(channel);
    if (remote->second.member && !watched(*remote->second.member)) forget_remote(remote->second);
  }
}

bool RedisPresence::watched(const Member& member) const {
  for (const auto& key : hashes_of(member))
    if (channel_users_.contains(key)) return true;
  return false;
}

// --- what other nodes tell ---

void RedisPresence::on_connected() {
  // The node's liveness key first, so that other nodes keep what this node writes next.
  link_->command({"SET", node_channel_, node_, "PX", kLifetimeMs});
  for (const auto& [channel, users] : channel_users_) loading_.emplace(channel, Clock::now());
  std::vector<ConnId> conns;
  for (const auto& [conn, local] : locals_) conns.push_back(conn);
  for (ConnId conn : conns) claim(conn);  // shown members are written once confirmed
  std::vector<ConnId> departed;
  for (const auto& [conn, entry] : published_)
    if (!locals_.contains(conn)) departed.push_back(conn);
  for (ConnId conn : departed) publish(conn);
  for (const auto& id : std::exchange(ids_to_release_, {}))
    if (!local_ids_.contains(id)) release_id(id);
  next_refresh_ = Clock::now() + kRedisRefreshEvery;
}

void RedisPresence::on_disconnected() {
  // Other nodes can no longer be reached: their members leave the rosters until Redis is back.
  for (auto& [key, remote] : remotes_) forget_remote(remote);
  remotes_.clear();
  remotes_on_.clear();
  // Redis may come back empty: every claim is made again, and confirmed ones written again.
  for (auto& [conn, local] : locals_) local.claimed = false;
  loading_.clear();
  show_ready();
}

void RedisPresence::on_subscribed(std::string_view channel) {
  if (channel == node_channel_ || !channel_users_.contains(std::string(channel))) return;
  const std::string key(channel);
  link_->command({"HGETALL", key}, [this, key](const RedisReply& reply) {
    loading_.erase(key);
    if (reply.type == RedisReply::Type::Array && channel_users_.contains(key))
      for (std::size_t i = 0; i + 1 < reply.elements.size(); i += 2) {
        std::string_view field = reply.elements[i].text;
        std::string_view value = reply.elements[i + 1].text;
        const std::string node(next_word(field));
        const auto version = parse_number(next_word(value));
        if (version) apply_put(node, field, *version, value, key);
      }
    show_ready();
  });
}

void RedisPresence::on_message(std::string_view channel, std::string_view payload) {
  if (channel == node_channel_) return deliver(payload);
  const std::string_view kind = next_word(payload);
  const std::string node(next_word(payload));
  const std::string_view conn = next_word(payload);
  const auto version = parse_number(next_word(payload));
  if (!version) return;
  if (kind == "P")
    apply_put(node, conn, *version, payload, std::string(channel));
  else if (kind == "D")
    apply_delete(node, conn, *version);
}

void RedisPresence::apply_put(const std::string& node, std::string_view conn, std::uint64_t version,
                              std::string_view body, const std::string& source) {
  if (node == node_ || conn.empty()) return;
  auto member = decode_member(body);
  if (!member || !watched(*member)) return;
  // This node's own client holds that id as far as it knows; the claims settle who keeps it.
  if (local_ids_.contains(member->id)) return;
  const std::string key = node + " " + std::string(conn);
  Remote& remote = remotes_[key];
  // An equal version is the same announcement again, or one that also went to another channel.
  if (!remote.node.empty() && version < remote.version) return;
  if (remote.node.empty()) {
    remote.node = node;
    remote.node_channel = node_key(node);
    remote.conn = conn;
  }
  remote.version = version;
  if (remote.seen_on.insert(source).second) remotes_on_[source].insert(key);
  if (remote.alias == 0) {
    remote.alias = next_alias_++;
    remote_by_alias_.emplace(remote.alias, key);
  }
  if (remote.member && remote.member->id != member->id) local_.remove_remote(remote.alias);
  remote.member = *member;
  local_.put_remote(remote.alias, std::move(*member));
}

void RedisPresence::apply_delete(const std::string& node, std::string_view conn, std::uint64_t version) {
  if (node == node_) return;
  const std::string key = node + " " + std::string(conn);
  Remote& remote = remotes_[key];
  if (remote.node.empty()) {
    remote.node = node;
    remote.conn = conn;
  } else if (version <= remote.version) {
    return;  // it moved on to another channel that has already told
  }
  remote.version = version;
  forget_remote(remote);
}

void RedisPresence::forget_remote(Remote& remote) {
  if (remote.alias != 0) {
    if (remote.member) local_.remove_remote(remote.alias);
    remote_by_alias_.erase(remote.alias);
    remote.alias = 0;
  }
  remote.member.reset();
  remote.gone_since = Clock::now();
}

// A node whose liveness key expired has died: its members go, and so do its entries and its
// claims on their ids (which would otherwise keep them from reconnecting elsewhere a while).
void RedisPresence::drop_node(const std::string& node) {
  for (auto& [key, remote] : remotes_) {
    if (remote.node != node || !remote.member) continue;
    for (const auto& hash : remote.seen_on) link_->command({"HDEL", hash, key});
    link_->command({"EVAL", kReleaseScript, "1", id_key(remote.member->id), node});
    forget_remote(remote);
  }
}

void RedisPresence::deliver(std::string_view payload) {
  const auto conn = parse_number(next_word(payload));
  if (!conn) return;
  const auto local = locals_.find(*conn);
  if (local == locals_.end() || !local->second.shown) return;
  local->second.client->forwarded(std::make_shared<const std::string>(payload));
}

bool RedisPresence::route(ConnId from, std::string_view to, const SharedFrame& frame) {
  const auto target = local_.visible_peer(from, to);
  if (!target) return false;
  if (locals_.contains(*target)) return local_.route(from, to, frame);
  const auto alias = remote_by_alias_.find(*target);
  if (alias == remote_by_alias_.end() || !link_ || !link_->connected()) return false;
  const Remote& remote = remotes_.at(alias->second);
  std::string payload;
  payload.reserve(remote.conn.size() + 1 + frame->size());
  payload.append(remote.conn).append(" ").append(*frame);
  link_->command({"SPUBLISH", remote.node_channel, std::move(payload)});
  return true;
}

// --- upkeep ---

void RedisPresence::on_tick(Clock::time_point now) {
  // A hash that is not read in time (a refused subscription) holds no member back for long.
  if (std::erase_if(loading_, [now](const auto& entry) { return now - entry.second > kSnapshotWait; }) > 0)
    show_ready();
  for (auto it = remotes_.begin(); it != remotes_.end();) {
    if (it->second.member || now - it->second.gone_since <= kForgetGoneAfter) {
      ++it;
      continue;
    }
    for (const auto& channel : it->second.seen_on)
      if (auto told = remotes_on_.find(channel); told != remotes_on_.end()) told->second.erase(it->first);
    it = remotes_.erase(it);
  }
  if (!link_ || !link_->connected() || now < next_refresh_) return;
  next_refresh_ = now + kRedisRefreshEvery;
  refresh_entries();
}

void RedisPresence::refresh_entries() {
  // The liveness key lapsed (this node stalled, or Redis lost it): other nodes have dropped
  // this node's members meanwhile, so they are written again.
  link_->command({"SET", node_channel_, node_, "PX", kLifetimeMs, "GET"}, [this](const RedisReply& reply) {
    if (reply.type != RedisReply::Type::Nil) return;
    for (auto& [conn, local] : locals_)
      if (local.shown && local.claimed) publish(conn);
  });
  for (auto& [conn, local] : locals_)
    if (local.claimed) claim(conn);
  std::set<std::string> nodes;
  for (const auto& [key, remote] : remotes_)
    if (remote.member) nodes.insert(remote.node);
  for (const auto& node : nodes)
    link_->command({"EXISTS", node_key(node)}, [this, node](const RedisReply& reply) {
      if (reply.type == RedisReply::Type::Integer && reply.integer == 0) drop_node(node);
    });
}

void RedisPresence::retire() {
  if (link_ && link_->connected()) link_->command({"DEL", node_channel_});
}

}  // namespace quon::relay

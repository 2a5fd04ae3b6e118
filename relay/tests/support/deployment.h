#pragma once
// The relay as the contract tests see it: one quon-relay process, or two nodes sharing presence
// through a private redis-server, with clients spread over the nodes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/redis_server.h"
#include "support/relay_process.h"

namespace quon::relay::testing {

enum class Topology { kOneNode, kTwoNodes };

// "OneNode" or "TwoNodes", for test names.
std::string name_of(Topology topology);
// Whether this machine can start it: two nodes need redis-server.
bool can_deploy(Topology topology);

// Where a test client connects. On several nodes a roster may reach its final state in more
// than one step (other nodes' changes arrive a moment later), and within a tier a node lists
// its own clients first.
struct Endpoint {
  std::uint16_t port = 0;
  bool several_nodes = false;
};

class Deployment {
 public:
  // Starts the nodes, each as `quon-relay --listen 127.0.0.1:0 --db <its own file>` with
  // `arguments`; two nodes also get a fresh redis-server and are ready once connected to it.
  explicit Deployment(Topology topology, std::vector<std::string> arguments = {});
  Deployment(const Deployment&) = delete;
  Deployment& operator=(const Deployment&) = delete;

  std::size_t size() const { return nodes_.size(); }
  bool several_nodes() const { return nodes_.size() > 1; }
  // The nodes in turn, so that successive clients alternate between them.
  Endpoint endpoint_for_next_client();
  Endpoint endpoint_of(std::size_t node) const;
  RelayProcess& process(std::size_t node) { return *nodes_.at(node); }
  // The shared Redis; only a deployment of several nodes has one.
  RedisServer& redis();

  // Every node's log, one after the other.
  std::string log() const;
  // Waits until some node's log contains `text`.
  bool wait_for_log(const std::string& text, std::chrono::milliseconds timeout);

 private:
  // Declared first so that it outlives the nodes, which let go of their keys on stopping.
  std::optional<RedisServer> redis_;
  std::vector<std::unique_ptr<RelayProcess>> nodes_;
  std::size_t next_client_ = 0;
};

}  // namespace quon::relay::testing

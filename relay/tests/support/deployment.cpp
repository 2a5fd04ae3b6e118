#include "support/deployment.h"

#include <stdexcept>
#include <thread>

namespace quon::relay::testing {

using namespace std::chrono_literals;

std::string name_of(Topology topology) { return topology == Topology::kOneNode ? "OneNode" : "TwoNodes"; }

bool can_deploy(Topology topology) {
  return topology == Topology::kOneNode || RedisServer::program().has_value();
}

Deployment::Deployment(Topology topology, std::vector<std::string> arguments) {
  if (topology == Topology::kOneNode) {
    nodes_.push_back(std::make_unique<RelayProcess>(std::move(arguments)));
    return;
  }
  redis_.emplace();
  for (const char* name : {"east", "west"}) {
    std::vector<std::string> node_arguments{"--redis", redis_->url(), "--node-id", name};
    node_arguments.insert(node_arguments.end(), arguments.begin(), arguments.end());
    auto& node = *nodes_.emplace_back(std::make_unique<RelayProcess>(std::move(node_arguments)));
    if (!node.wait_for_log("redis connected", 5s))
      throw std::runtime_error(std::string(name) + " did not reach Redis:\n" + node.log());
  }
}

Endpoint Deployment::endpoint_for_next_client() { return endpoint_of(next_client_++ % nodes_.size()); }

Endpoint Deployment::endpoint_of(std::size_t node) const {
  return {nodes_.at(node)->port(), several_nodes()};
}

RedisServer& Deployment::redis() {
  if (!redis_) throw std::logic_error("a single node has no Redis");
  return *redis_;
}

std::string Deployment::log() const {
  std::string all;
  for (const auto& node : nodes_) all += node->log();
  return all;
}

bool Deployment::wait_for_log(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (const auto& node : nodes_)
      if (node->log().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace quon::relay::testing

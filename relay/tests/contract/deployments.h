#pragma once
// Fixtures that run a contract test on one node and again on two nodes sharing Redis.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "contract/helpers.h"
#include "support/deployment.h"

namespace quon::relay::testing {

// A test run once per topology (instantiated with kEveryTopology).
class OnEveryTopology : public ::testing::TestWithParam<Topology> {
 protected:
  void SetUp() override {
    if (!can_deploy(GetParam())) GTEST_SKIP() << "redis-server is not installed: the two-node run needs it";
  }
  // The relay under test, each node started with `arguments`.
  Deployment deploy(std::vector<std::string> arguments = {}) const {
    return Deployment(GetParam(), std::move(arguments));
  }
};

inline void PrintTo(Topology topology, std::ostream* out) { *out << name_of(topology); }

inline const auto kEveryTopology = ::testing::Values(Topology::kOneNode, Topology::kTwoNodes);
inline std::string topology_name(const ::testing::TestParamInfo<Topology>& info) {
  return name_of(info.param);
}

// A test about what only a deployment of two nodes does.
class TwoNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!can_deploy(Topology::kTwoNodes))
      GTEST_SKIP() << "redis-server is not installed: the two-node tests need it";
  }
  Deployment deploy(std::vector<std::string> arguments = {}) const {
    return Deployment(Topology::kTwoNodes, std::move(arguments));
  }
};

}  // namespace quon::relay::testing

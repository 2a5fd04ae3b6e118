#pragma once
// A PresenceClient that records what presence tells it.
#include <string>
#include <vector>

#include "presence/presence.h"

namespace quon::relay::testing {

class RecordingClient final : public PresenceClient {
 public:
  void roster_changed(const Roster& roster) override { rosters.push_back(roster); }
  void forwarded(const SharedFrame& frame) override { frames.push_back(*frame); }
  void evicted(const std::string& reason) override { evictions.push_back(reason); }

  std::vector<std::string> last_peer_ids() const {
    std::vector<std::string> ids;
    if (!rosters.empty())
      for (const auto& peer : rosters.back().peers) ids.push_back(peer.id);
    return ids;
  }

  std::vector<Roster> rosters;
  std::vector<std::string> frames;
  std::vector<std::string> evictions;
};

}  // namespace quon::relay::testing

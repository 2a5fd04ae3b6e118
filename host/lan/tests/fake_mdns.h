#pragma once

#include <map>
#include <mutex>
#include <string>

#include "lan/mdns.h"

namespace quon::testing {

// An in-process mDNS "network": every instance started through it sees the
// others (and itself, as with real mDNS) at one address, and tests can announce
// or withdraw services of their own. Handlers run on the calling thread.
class FakeMdnsNetwork {
 public:
  MdnsStarter starter(std::string address = "127.0.0.1");
  // A starter that refuses, as when no mDNS daemon runs.
  static MdnsStarter failing(std::string text);

  void announce(const ResolvedService& service);
  void withdraw(const std::string& full_name);
  int registrations() const;

  static std::string full_name_of(const std::string& instance_name);

 private:
  struct Member {
    ResolvedService service;
    MdnsBrowseHandlers handlers;
  };
  class Handle;

  mutable std::mutex mutex_;
  std::map<int, Member> members_;
  int next_member_ = 0;
  int registrations_ = 0;
};

}  // namespace quon::testing

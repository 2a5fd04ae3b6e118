#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "core/command_table.h"
#include "core/event_sink.h"
#include "lan/lan.h"
#include "lan/mdns.h"

namespace quon {

// Managed state of the host: the LAN service once lan_start has succeeded.
// Empty until then and never emptied again. Its mutex serialises the commands.
struct LanState {
  std::mutex mutex;
  std::shared_ptr<Lan> lan;
};

// How lan_start builds the service; the default is the real one (Avahi, the
// process's identity, the standard limits).
struct LanSetup {
  MdnsStarter start_mdns;
  std::function<LanIdentity()> make_identity = make_lan_identity;
  LanOptions options;
};
LanSetup default_lan_setup();

// Adds lan_start, lan_connect, lan_send and lan_close, and display_name, which answers
// the user's display name whether or not the service runs; the service's events go to `events`.
// `state` and `events` must outlive the commands' last use and the service.
void register_lan_commands(CommandTable& commands, LanState& state, EventSink& events);
void register_lan_commands(CommandTable& commands, LanState& state, EventSink& events, LanSetup setup);

}  // namespace quon

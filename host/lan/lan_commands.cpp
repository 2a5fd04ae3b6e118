#include "lan/lan_commands.h"

#include <stdexcept>

#include "lan/avahi_mdns.h"

namespace quon {
namespace {

json identity_answer(const Lan& lan) { return json::array({lan.identity().id, lan.identity().name}); }

// Runs `act` on the service when it is running; these commands never fail.
template <typename Act>
json with_running_lan(LanState& state, Act act) {
  std::lock_guard lock(state.mutex);
  if (state.lan) act(*state.lan);
  return nullptr;
}

}  // namespace

LanSetup default_lan_setup() { return LanSetup{start_avahi_mdns, make_lan_identity, LanOptions{}}; }

void register_lan_commands(CommandTable& commands, LanState& state, EventSink& events) {
  register_lan_commands(commands, state, events, default_lan_setup());
}

void register_lan_commands(CommandTable& commands, LanState& state, EventSink& events, LanSetup setup) {
  // The relay shows the user by this name too, so it must not depend on mDNS having started.
  commands.add("display_name", {}, [&state, make_identity = setup.make_identity](const json&) -> json {
    std::lock_guard lock(state.mutex);
    return state.lan ? state.lan->identity().name : make_identity().name;
  });

  commands.add("lan_start", {}, [&state, &events, setup = std::move(setup)](const json&) -> json {
    std::lock_guard lock(state.mutex);
    if (state.lan) return identity_answer(*state.lan);
    auto emit = [&events](const LanEvent& event) {
      PageEvent page_event = to_page_event(event);
      events.emit(page_event.name, std::move(page_event.payload));
    };
    try {
      state.lan = Lan::start(setup.make_identity(), setup.start_mdns, emit, setup.options);
    } catch (const std::exception& error) {
      throw CommandError(error.what());
    }
    return identity_answer(*state.lan);
  });

  commands.add("lan_connect", {{"conn", ArgType::String}, {"peerId", ArgType::String}},
               [&state](const json& args) {
                 return with_running_lan(state, [&](Lan& lan) {
                   lan.connect(args.at("conn").get<std::string>(), args.at("peerId").get<std::string>());
                 });
               });
  commands.add("lan_send", {{"conn", ArgType::String}, {"line", ArgType::String}},
               [&state](const json& args) {
                 return with_running_lan(state, [&](Lan& lan) {
                   lan.send(args.at("conn").get<std::string>(), args.at("line").get<std::string>());
                 });
               });
  commands.add("lan_close", {{"conn", ArgType::String}}, [&state](const json& args) {
    return with_running_lan(state, [&](Lan& lan) { lan.close(args.at("conn").get<std::string>()); });
  });
}

}  // namespace quon

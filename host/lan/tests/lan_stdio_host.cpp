// The host's lan_* commands and LAN events over plain text, so that page code
// running in Node can drive the real LAN service. It uses the real mDNS
// facility, so run it only inside a network namespace with its own
// avahi-daemon (see netns_node.sh).
//
//   lan_stdio_host COMMANDS
//
// COMMANDS is a file (a FIFO) with one JSON object per line:
//   {"id": 1, "command": "lan_send", "args": {"conn": "j0", "line": "..."}}
// Answers and events go to standard output, one JSON object per line:
//   {"id": 1, "ok": <result>}  or  {"id": 1, "error": "<text>"}
//   {"event": "lan-line", "payload": {...}}
// Commands pass through the host's own command table, so arguments are checked
// as the bridge checks them. The program ends when COMMANDS reaches its end.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include "core/command_table.h"
#include "core/event_sink.h"
#include "lan/lan_commands.h"

namespace {

using quon::json;

// Answers and events come from several threads; each line is written whole.
class StdoutLines {
 public:
  void write(const json& value) {
    const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

class StdoutEvents : public quon::EventSink {
 public:
  explicit StdoutEvents(StdoutLines& out) : out_(out) {}
  void emit(std::string_view event, json payload) override {
    out_.write({{"event", event}, {"payload", std::move(payload)}});
  }

 private:
  StdoutLines& out_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: lan_stdio_host COMMANDS\n";
    return 2;
  }
  std::ifstream commands_in(argv[1]);
  if (!commands_in) {
    std::cerr << "cannot open " << argv[1] << "\n";
    return 1;
  }
  StdoutLines out;
  StdoutEvents events(out);
  quon::LanState state;
  quon::CommandTable commands;
  quon::register_lan_commands(commands, state, events);

  std::string line;
  while (std::getline(commands_in, line)) {
    const json request = json::parse(line, nullptr, false);
    if (!request.is_object() || !request.contains("id") || !request.value("command", json()).is_string()) {
      std::cerr << "not a command: " << line << "\n";
      continue;
    }
    const quon::DispatchResult result =
        commands.dispatch(request["command"].get<std::string>(), request.value("args", json::object()));
    if (result.ok)
      out.write({{"id", request["id"]}, {"ok", result.value}});
    else
      out.write({{"id", request["id"]}, {"error", result.error}});
  }
  return 0;
}

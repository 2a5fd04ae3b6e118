#include "hooks/hook_commands.h"

#include "hooks/agent_files.h"
#include "hooks/agent_version.h"
#include "hooks/hook_token.h"

namespace quon {

void register_hook_commands(CommandTable& commands) {
  commands.add("hook_token", {}, [](const json&) { return json(hook_token_for()); });

  commands.add("detect_agents", {}, [](const json&) { return json(detect_agents()); });

  commands.add("read_agent_file", {{"agent", ArgType::String}}, [](const json& args) -> json {
    std::optional<std::string> text = read_agent_file(args["agent"].get<std::string>());
    return text ? json(*text) : json(nullptr);
  });

  commands.add("agent_version", {{"agent", ArgType::String}}, [](const json& args) -> json {
    std::optional<std::string> version = agent_version(args["agent"].get<std::string>());
    return version ? json(*version) : json(nullptr);
  });

  commands.add("write_agent_file", {{"agent", ArgType::String}, {"content", ArgType::String}},
               [](const json& args) {
                 write_agent_file(args["agent"].get<std::string>(), args["content"].get<std::string>());
                 return json(nullptr);
               });
}

}  // namespace quon

#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quon {

using json = nlohmann::json;

enum class ArgType { String, Number, Boolean };

struct ArgSpec {
  std::string key;
  ArgType type;
};

// Thrown by a command to reject the page's promise with this text.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct DispatchResult {
  bool ok;
  json value;         // the answer when ok (null when there is nothing to return)
  std::string error;  // the rejection text otherwise
};

// The host's one list of commands. Arguments are checked by key and JSON
// type before a command runs, so commands can read them without checks.
class CommandTable {
 public:
  using Run = std::function<json(const json& args)>;

  void add(std::string name, std::vector<ArgSpec> args, Run run);
  DispatchResult dispatch(std::string_view name, const json& args) const;

 private:
  struct Command {
    std::vector<ArgSpec> args;
    Run run;
  };
  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace quon

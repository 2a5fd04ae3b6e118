#include "core/command_table.h"

namespace quon {
namespace {

bool has_type(const json& value, ArgType type) {
  switch (type) {
    case ArgType::String:
      return value.is_string();
    case ArgType::Number:
      return value.is_number();
    case ArgType::Boolean:
      return value.is_boolean();
  }
  return false;
}

const char* type_name(ArgType type) {
  switch (type) {
    case ArgType::String:
      return "a string";
    case ArgType::Number:
      return "a number";
    case ArgType::Boolean:
      return "a boolean";
  }
  return "?";
}

}  // namespace

void CommandTable::add(std::string name, std::vector<ArgSpec> args, Run run) {
  commands_.insert_or_assign(std::move(name), Command{std::move(args), std::move(run)});
}

DispatchResult CommandTable::dispatch(std::string_view name, const json& args) const {
  auto found = commands_.find(name);
  if (found == commands_.end()) return {false, nullptr, "unknown command " + std::string(name)};
  const Command& command = found->second;
  if (!args.is_object()) return {false, nullptr, "arguments of " + std::string(name) + " must be an object"};
  for (const ArgSpec& expected : command.args) {
    auto arg = args.find(expected.key);
    if (arg == args.end()) return {false, nullptr, std::string(name) + ": missing argument " + expected.key};
    if (!has_type(*arg, expected.type))
      return {false, nullptr,
              std::string(name) + ": argument " + expected.key + " must be " + type_name(expected.type)};
  }
  try {
    return {true, command.run(args), {}};
  } catch (const CommandError& error) {
    return {false, nullptr, error.what()};
  }
}

}  // namespace quon

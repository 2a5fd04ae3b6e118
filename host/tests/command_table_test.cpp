#include "core/command_table.h"

#include <gtest/gtest.h>

namespace quon {
namespace {

CommandTable sample_table(int& runs) {
  CommandTable table;
  table.add("greet", {{"name", ArgType::String}, {"times", ArgType::Number}, {"loud", ArgType::Boolean}},
            [&runs](const json& args) -> json {
              ++runs;
              return args.at("name").get<std::string>() + std::to_string(args.at("times").get<int>());
            });
  table.add("nothing", {}, [&runs](const json&) -> json {
    ++runs;
    return nullptr;
  });
  table.add("refuse", {}, [](const json&) -> json { throw CommandError("disk is full"); });
  return table;
}

struct DispatchCase {
  const char* label;
  const char* command;
  json args;
  bool ok;
  json value;         // when ok
  const char* error;  // substring of the rejection otherwise
  int runs;           // how often a command body ran
};
void PrintTo(const DispatchCase& c, std::ostream* out) { *out << c.label; }

class CommandTableDispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(CommandTableDispatch, ChecksArgumentsBeforeRunning) {
  const DispatchCase& c = GetParam();
  int runs = 0;
  CommandTable table = sample_table(runs);
  DispatchResult result = table.dispatch(c.command, c.args);
  EXPECT_EQ(result.ok, c.ok);
  EXPECT_EQ(runs, c.runs);
  if (c.ok) {
    EXPECT_EQ(result.value, c.value);
  } else {
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTableDispatch,
    ::testing::Values(
        DispatchCase{"all_arguments_present",
                     "greet",
                     {{"name", "ada"}, {"times", 2}, {"loud", true}},
                     true,
                     "ada2",
                     "",
                     1},
        DispatchCase{"extra_keys_ignored",
                     "greet",
                     {{"name", "x"}, {"times", 1}, {"loud", false}, {"more", 1}},
                     true,
                     "x1",
                     "",
                     1},
        DispatchCase{"missing_argument",
                     "greet",
                     {{"name", "ada"}, {"loud", true}},
                     false,
                     nullptr,
                     "missing argument times",
                     0},
        DispatchCase{"string_for_number",
                     "greet",
                     {{"name", "ada"}, {"times", "2"}, {"loud", true}},
                     false,
                     nullptr,
                     "times must be a number",
                     0},
        DispatchCase{"number_for_boolean",
                     "greet",
                     {{"name", "ada"}, {"times", 2}, {"loud", 1}},
                     false,
                     nullptr,
                     "loud must be a boolean",
                     0},
        DispatchCase{"null_for_string",
                     "greet",
                     {{"name", nullptr}, {"times", 2}, {"loud", true}},
                     false,
                     nullptr,
                     "name must be a string",
                     0},
        DispatchCase{"key_case_matters",
                     "greet",
                     {{"Name", "ada"}, {"times", 2}, {"loud", true}},
                     false,
                     nullptr,
                     "missing argument name",
                     0},
        DispatchCase{"arguments_not_an_object", "nothing", json::array(), false, nullptr, "must be an object",
                     0},
        DispatchCase{"unknown_command", "gret", json::object(), false, nullptr, "unknown command gret", 0},
        DispatchCase{"name_matched_exactly", "Nothing", json::object(), false, nullptr, "unknown command", 0},
        DispatchCase{"null_answer", "nothing", json::object(), true, nullptr, "", 1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CommandTable, RejectsWithTheCommandErrorTextAlone) {
  int runs = 0;
  EXPECT_EQ(sample_table(runs).dispatch("refuse", json::object()).error, "disk is full");
}

}  // namespace
}  // namespace quon

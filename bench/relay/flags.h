#pragma once
// Command lines of the relay load generators: "--name value" pairs, each setting one field.
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quon::bench {

struct Flag {
  std::string_view name;
  std::variant<int*, long*, double*, std::vector<long>*> field;  // a vector collects each value given
};

// Sets the fields the command line names; returns the first flag not in `flags`.
inline std::optional<std::string> read_flags(int argc, char** argv, std::initializer_list<Flag> flags) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const char* value = argv[i + 1];
    const auto flag = std::find_if(flags.begin(), flags.end(), [&](const Flag& f) { return f.name == name; });
    if (flag == flags.end()) return std::string(name);
    if (auto* field = std::get_if<int*>(&flag->field)) **field = std::atoi(value);
    if (auto* field = std::get_if<long*>(&flag->field)) **field = std::atol(value);
    if (auto* field = std::get_if<double*>(&flag->field)) **field = std::atof(value);
    if (auto* field = std::get_if<std::vector<long>*>(&flag->field)) (*field)->push_back(std::atol(value));
  }
  return std::nullopt;
}

}  // namespace quon::bench

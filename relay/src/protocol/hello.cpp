#include "protocol/hello.h"

#include <nlohmann/json.hpp>

#include "protocol/office_code.h"
#include "protocol/text.h"

namespace quon::relay {

std::variant<Hello, HelloRefusal> read_hello(const nlohmann::json& frame) {
  const auto id = frame.find("id");
  if (id == frame.end() || !id->is_string()) return HelloRefusal{"hello without id"};
  const auto& id_text = id->get_ref<const std::string&>();
  const auto id_length = character_count(id_text);
  if (id_length < 1 || id_length > kMaxIdCharacters) return HelloRefusal{"bad id"};

  const auto name = frame.find("name");
  if (name == frame.end() || !name->is_string()) return HelloRefusal{"hello without name"};

  const auto office = frame.find("office");
  if (office == frame.end() || !office->is_string() || !is_office_code(office->get_ref<const std::string&>()))
    return HelloRefusal{"bad office"};

  const auto nearby = frame.find("nearby");
  if (nearby == frame.end() || !nearby->is_boolean()) return HelloRefusal{"bad nearby"};

  return Hello{id_text, cut_to_characters(name->get_ref<const std::string&>(), kMaxNameCharacters),
               office->get<std::string>(), nearby->get<bool>()};
}

}  // namespace quon::relay

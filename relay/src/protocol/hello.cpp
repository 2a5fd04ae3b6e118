#include "protocol/hello.hpp"

#include <nlohmann/json.hpp>

#include "protocol/office_code.hpp"
#include "protocol/text.hpp"

namespace quon::relay {

std::variant<Hello, HelloRefusal> readHello(const nlohmann::json& frame) {
  const auto id = frame.find("id");
  if (id == frame.end() || !id->is_string()) return HelloRefusal{"hello without id"};
  const auto& idText = id->get_ref<const std::string&>();
  const auto idLength = characterCount(idText);
  if (idLength < 1 || idLength > kMaxIdCharacters) return HelloRefusal{"bad id"};

  const auto name = frame.find("name");
  if (name == frame.end() || !name->is_string()) return HelloRefusal{"hello without name"};

  const auto office = frame.find("office");
  if (office == frame.end() || !office->is_string() || !isOfficeCode(office->get_ref<const std::string&>()))
    return HelloRefusal{"bad office"};

  const auto nearby = frame.find("nearby");
  if (nearby == frame.end() || !nearby->is_boolean()) return HelloRefusal{"bad nearby"};

  return Hello{idText, cutToCharacters(name->get_ref<const std::string&>(), kMaxNameCharacters),
               office->get<std::string>(), nearby->get<bool>()};
}

}  // namespace quon::relay

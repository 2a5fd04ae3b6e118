#include "lan/mdns.h"

namespace quon {

std::optional<std::string> txt_problem(const MdnsAdvertisement& advertisement) {
  for (const auto& [key, value] : advertisement.txt)
    if (key.size() + 1 + value.size() > kMaxTxtEntryBytes)
      return "the mDNS TXT property \"" + key + "\" is longer than " + std::to_string(kMaxTxtEntryBytes) +
             " bytes and cannot be advertised";
  return std::nullopt;
}

}  // namespace quon

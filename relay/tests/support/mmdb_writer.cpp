#include "support/mmdb_writer.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace quon::relay::testing {
namespace {

// MaxMind DB data types.
enum Type : std::uint8_t { kString = 2, kUint16 = 5, kUint32 = 6, kMap = 7, kUint64 = 9, kArray = 11 };

void put_control(std::string& out, Type type, std::size_t size) {
  if (size >= 29) throw std::logic_error("test writer handles short values only");
  if (type <= kMap) {
    out += static_cast<char>((type << 5) | size);
  } else {
    out += static_cast<char>(size);  // extended type: 0 in the top bits
    out += static_cast<char>(type - 7);
  }
}

void put_string(std::string& out, const std::string& text) {
  put_control(out, kString, text.size());
  out += text;
}

void put_unsigned(std::string& out, Type type, std::uint64_t value) {
  std::string bytes;
  for (; value; value >>= 8) bytes.insert(bytes.begin(), static_cast<char>(value & 0xff));
  put_control(out, type, bytes.size());
  out += bytes;
}

void put_names(std::string& out, const std::string& english) {
  put_control(out, kMap, 1);
  put_string(out, "names");
  put_control(out, kMap, 1);
  put_string(out, "en");
  put_string(out, english);
}

std::string city_record(const Location& location) {
  std::string out;
  put_control(out, kMap, 3);
  put_string(out, "city");
  put_names(out, location.city);
  put_string(out, "subdivisions");
  put_control(out, kArray, 1);
  put_names(out, location.region);
  put_string(out, "country");
  put_names(out, location.country);
  return out;
}

std::uint32_t address_bits(const std::string& ipv4) {
  in_addr address{};
  if (inet_pton(AF_INET, ipv4.c_str(), &address) != 1) throw std::invalid_argument(ipv4);
  return ntohl(address.s_addr);
}

// A record is a child node, a data entry, or empty until resolved.
struct Record {
  enum Kind { Empty, Node, Data } kind = Empty;
  std::uint32_t index = 0;
};

}  // namespace

std::string build_city_mmdb(const std::vector<MmdbEntry>& entries) {
  std::vector<std::array<Record, 2>> nodes(1);
  std::string data_section;
  std::vector<std::uint32_t> data_offsets;
  for (const auto& entry : entries) {
    data_offsets.push_back(static_cast<std::uint32_t>(data_section.size()));
    data_section += city_record(entry.location);
    const std::uint32_t bits = address_bits(entry.ipv4);
    std::uint32_t node = 0;
    for (int depth = 0; depth < 32; ++depth) {
      const int bit = (bits >> (31 - depth)) & 1;
      if (depth == 31) {
        nodes[node][bit] = {Record::Data, static_cast<std::uint32_t>(data_offsets.size() - 1)};
        break;
      }
      if (nodes[node][bit].kind != Record::Node) {
        nodes.push_back({});
        nodes[node][bit] = {Record::Node, static_cast<std::uint32_t>(nodes.size() - 1)};
      }
      node = nodes[node][bit].index;
    }
  }

  const auto node_count = static_cast<std::uint32_t>(nodes.size());
  std::string file;
  const auto put_record = [&](const Record& record) {
    std::uint32_t value = node_count;  // no data
    if (record.kind == Record::Node) value = record.index;
    if (record.kind == Record::Data) value = node_count + 16 + data_offsets[record.index];
    for (int shift = 16; shift >= 0; shift -= 8) file += static_cast<char>((value >> shift) & 0xff);
  };
  for (const auto& node : nodes) {
    put_record(node[0]);
    put_record(node[1]);
  }
  file += std::string(16, '\0');
  file += data_section;

  file += "\xAB\xCD\xEFMaxMind.com";
  put_control(file, kMap, 9);
  put_string(file, "node_count");
  put_unsigned(file, kUint32, node_count);
  put_string(file, "record_size");
  put_unsigned(file, kUint16, 24);
  put_string(file, "ip_version");
  put_unsigned(file, kUint16, 4);
  put_string(file, "database_type");
  put_string(file, "Quon-Test-City");
  put_string(file, "languages");
  put_control(file, kArray, 1);
  put_string(file, "en");
  put_string(file, "binary_format_major_version");
  put_unsigned(file, kUint16, 2);
  put_string(file, "binary_format_minor_version");
  put_unsigned(file, kUint16, 0);
  put_string(file, "build_epoch");
  put_unsigned(file, kUint64, 1700000000);
  put_string(file, "description");
  put_control(file, kMap, 1);
  put_string(file, "en");
  put_string(file, "test");
  return file;
}

}  // namespace quon::relay::testing

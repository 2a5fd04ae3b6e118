#include "support/mmdb_writer.hpp"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace quon::relay::testing {
namespace {

// MaxMind DB data types.
enum Type : std::uint8_t { kString = 2, kUint16 = 5, kUint32 = 6, kMap = 7, kUint64 = 9, kArray = 11 };

void putControl(std::string& out, Type type, std::size_t size) {
  if (size >= 29) throw std::logic_error("test writer handles short values only");
  if (type <= kMap) {
    out += static_cast<char>((type << 5) | size);
  } else {
    out += static_cast<char>(size);  // extended type: 0 in the top bits
    out += static_cast<char>(type - 7);
  }
}

void putString(std::string& out, const std::string& text) {
  putControl(out, kString, text.size());
  out += text;
}

void putUnsigned(std::string& out, Type type, std::uint64_t value) {
  std::string bytes;
  for (; value; value >>= 8) bytes.insert(bytes.begin(), static_cast<char>(value & 0xff));
  putControl(out, type, bytes.size());
  out += bytes;
}

void putNames(std::string& out, const std::string& english) {
  putControl(out, kMap, 1);
  putString(out, "names");
  putControl(out, kMap, 1);
  putString(out, "en");
  putString(out, english);
}

std::string cityRecord(const Location& location) {
  std::string out;
  putControl(out, kMap, 3);
  putString(out, "city");
  putNames(out, location.city);
  putString(out, "subdivisions");
  putControl(out, kArray, 1);
  putNames(out, location.region);
  putString(out, "country");
  putNames(out, location.country);
  return out;
}

std::uint32_t addressBits(const std::string& ipv4) {
  in_addr address{};
  if (inet_pton(AF_INET, ipv4.c_str(), &address) != 1) throw std::invalid_argument(ipv4);
  return ntohl(address.s_addr);
}

// A record is a child node, a data entry, or empty until resolved.
struct Record {
  enum Kind { empty, node, data } kind = empty;
  std::uint32_t index = 0;
};

}  // namespace

std::string buildCityMmdb(const std::vector<MmdbEntry>& entries) {
  std::vector<std::array<Record, 2>> nodes(1);
  std::string dataSection;
  std::vector<std::uint32_t> dataOffsets;
  for (const auto& entry : entries) {
    dataOffsets.push_back(static_cast<std::uint32_t>(dataSection.size()));
    dataSection += cityRecord(entry.location);
    const std::uint32_t bits = addressBits(entry.ipv4);
    std::uint32_t node = 0;
    for (int depth = 0; depth < 32; ++depth) {
      const int bit = (bits >> (31 - depth)) & 1;
      if (depth == 31) {
        nodes[node][bit] = {Record::data, static_cast<std::uint32_t>(dataOffsets.size() - 1)};
        break;
      }
      if (nodes[node][bit].kind != Record::node) {
        nodes.push_back({});
        nodes[node][bit] = {Record::node, static_cast<std::uint32_t>(nodes.size() - 1)};
      }
      node = nodes[node][bit].index;
    }
  }

  const auto nodeCount = static_cast<std::uint32_t>(nodes.size());
  std::string file;
  const auto putRecord = [&](const Record& record) {
    std::uint32_t value = nodeCount;  // no data
    if (record.kind == Record::node) value = record.index;
    if (record.kind == Record::data) value = nodeCount + 16 + dataOffsets[record.index];
    for (int shift = 16; shift >= 0; shift -= 8) file += static_cast<char>((value >> shift) & 0xff);
  };
  for (const auto& node : nodes) {
    putRecord(node[0]);
    putRecord(node[1]);
  }
  file += std::string(16, '\0');
  file += dataSection;

  file += "\xAB\xCD\xEFMaxMind.com";
  putControl(file, kMap, 9);
  putString(file, "node_count");
  putUnsigned(file, kUint32, nodeCount);
  putString(file, "record_size");
  putUnsigned(file, kUint16, 24);
  putString(file, "ip_version");
  putUnsigned(file, kUint16, 4);
  putString(file, "database_type");
  putString(file, "Quon-Test-City");
  putString(file, "languages");
  putControl(file, kArray, 1);
  putString(file, "en");
  putString(file, "binary_format_major_version");
  putUnsigned(file, kUint16, 2);
  putString(file, "binary_format_minor_version");
  putUnsigned(file, kUint16, 0);
  putString(file, "build_epoch");
  putUnsigned(file, kUint64, 1700000000);
  putString(file, "description");
  putControl(file, kMap, 1);
  putString(file, "en");
  putString(file, "test");
  return file;
}

}  // namespace quon::relay::testing

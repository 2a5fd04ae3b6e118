// libFuzzer target: any bytes as a client's WebSocket stream, decoded whole and in pieces, with
// every text message read as a client frame. The two decodings must agree, and what comes out
// must keep the limits and the byte-for-byte promises the relay makes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/client_frame.h"
#include "protocol/json_scan.h"
#include "protocol/text.h"
#include "ws/frames.h"
#include "ws/input_buffer.h"

namespace {

using namespace quon::relay;

// Small limits, so that short inputs reach the discard and violation paths.
constexpr std::size_t kMaxMessage = 256;
constexpr std::size_t kHardLimit = 1024;
constexpr std::size_t kChunk = 64;

void require(bool condition) {
  if (!condition) std::abort();
}

bool is_within(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void check_client_frame(std::string_view text) {
  const ClientFrame frame = read_client_frame(text);
  if (const auto* forward = std::get_if<Forward>(&frame)) {
    require(is_within(forward->cid_json, text) && is_within(forward->data_json, text));
    require(json_string_value(forward->cid_json).has_value());
    require(scan_json_object(forward->data_json).has_value());
    require(is_valid_utf8(forward->to));
    require(json_string_value(json_quoted(forward->to)) == forward->to);
  } else if (const auto* hello = std::get_if<Hello>(&frame)) {
    require(!hello->id.empty() && character_count(hello->id) <= kMaxIdCharacters);
    require(character_count(hello->name) <= kMaxNameCharacters);
  }
}

void check_close(std::string_view payload) {
  const CloseAnswer answer = answer_to_close(payload);
  require(answer.code >= 1000 && answer.code <= 4999);
  require(answer.code != 1005 && answer.code != 1006 && answer.code != 1015);
  require(close_payload(answer.code, answer.reason).size() <= 125);
}

// Records what the reader reports, in order, as text that two decodings can compare.
class Recorder final : public FrameHandler {
 public:
  bool on_message(const WsMessage& message) override {
    require(message.payload.size() <= kMaxMessage);
    require(!message.oversized || message.payload.empty());
    if (message.is_text && !message.oversized) {
      require(is_valid_utf8(message.payload));
      check_client_frame(message.payload);
    }
    events.push_back((message.oversized ? "big "
                      : message.is_text ? "text "
                                        : "bin ") +
                     std::string(message.payload));
    return true;
  }
  bool on_control(Opcode opcode, std::string_view payload) override {
    require(payload.size() <= 125);
    if (opcode == Opcode::Close) check_close(payload);
    events.push_back("ctl" + std::to_string(static_cast<int>(opcode)) + " " + std::string(payload));
    return true;
  }
  void on_violation(std::uint16_t close_code, std::string_view) override {
    require(!violated);
    violated = true;
    events.push_back("violation " + std::to_string(close_code));
  }

  std::vector<std::string> events;
  bool violated = false;
};

// Feeds `stream` to a fresh reader in reads of the given sizes (cycled), as the session does.
std::vector<std::string> decode(std::string_view stream, std::string_view read_sizes) {
  FrameReader reader(kMaxMessage, kHardLimit);
  InputBuffer input(kChunk);
  Recorder recorder;
  std::size_t at = 0;
  for (std::size_t turn = 0; at < stream.size() && !recorder.violated; ++turn) {
    const std::size_t want = read_sizes.empty()
                                 ? stream.size()
                                 : 1 + static_cast<unsigned char>(read_sizes[turn % read_sizes.size()]);
    const auto room = input.prepare();
    const std::size_t n = std::min({want, room.size(), stream.size() - at});
    std::copy_n(stream.data() + at, n, room.data());
    input.commit(n);
    at += n;
    const std::size_t used = reader.consume(input.held(), recorder);
    input.consume(used);
    if (!recorder.violated) require(input.held().size() <= reader.max_buffered_frame());
    require(input.capacity() <= reader.max_buffered_frame() + kChunk);
  }
  return recorder.events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The whole input as one client frame, as if it had arrived in a text message.
  if (is_valid_utf8(bytes)) check_client_frame(bytes);
  if (auto members = scan_json_object(bytes)) {
    for (const JsonMember& member : *members) {
      require(is_within(member.key, bytes) && is_within(member.value, bytes));
      require(json_string_value(member.key).has_value());
    }
  }

  // The first byte says how many of the next bytes are read sizes; the rest is the stream.
  if (size == 0) return 0;
  const std::size_t sizes_length = std::min<std::size_t>(data[0] % 8, size - 1);
  const std::string_view read_sizes = bytes.substr(1, sizes_length);
  const std::string_view stream = bytes.substr(1 + sizes_length);
  require(decode(stream, {}) == decode(stream, read_sizes));
  return 0;
}

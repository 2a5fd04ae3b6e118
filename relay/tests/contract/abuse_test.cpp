// Clients that misuse the connection, over a raw socket so that nothing reads for them.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "contract/helpers.h"

namespace quon::relay::testing {
namespace {

using namespace std::chrono_literals;

// A WebSocket client that upgrades, then only writes.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;  // so that unread answers back up into the relay quickly
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      ADD_FAILURE() << "connect";
    write(
        "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  }
  ~RawClient() { ::close(fd_); }

  // A masked ping carrying `size` bytes (mask 0, so the payload is sent as is).
  static std::string ping(std::size_t size) {
    return std::string{'\x89', static_cast<char>(0x80 | size), 0, 0, 0, 0} + std::string(size, 'p');
  }

  // Answers false once the relay has closed the connection.
  bool write(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0 || errno == EAGAIN;
  }

 private:
  int fd_ = -1;
};

// Pings used to bypass the frame budget and their pongs the queue limit: a client that pinged
// without reading grew the relay without bound and was never closed.
TEST(Abuse, AClientThatPingsWithoutReadingIsClosed) {
  const struct {
    std::vector<std::string> arguments;
    const char* reason;
  } cases[] = {
      {{"--frame-rate", "1000", "--frame-burst", "100"}, "too many frames"},
      {{"--frame-rate", "1000000", "--frame-burst", "1000000"}, "not reading"},
  };
  for (const auto& c : cases) {
    RelayProcess relay(c.arguments);
    RawClient client(relay.port());
    const std::string burst = [] {
      std::string pings;
      for (int i = 0; i < 100; ++i) pings += RawClient::ping(125);
      return pings;
    }();
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < give_up && client.write(burst) &&
           relay.log().find(" closed: ") == std::string::npos)
      std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(relay.wait_for_log(std::string(" closed: ") + c.reason, 5s)) << relay.log();
  }
}

}  // namespace
}  // namespace quon::relay::testing

namespace quon::relay::testing {
namespace {

// Whether a new client gets in: says hello and receives its roster.
bool joins(const RelayProcess& relay, const std::string& id) {
  WsClient client(relay.port());
  client.send(hello(id, "CAPS01"));
  return client.next_of_type("peers", 1s).has_value();
}

TEST(Abuse, ConnectionsOverACapAreClosedWithTheReason) {
  const struct {
    std::vector<std::string> arguments;
    const char* reason;
  } cases[] = {
      {{"--max-per-address", "2"}, "too many connections from this address"},
      {{"--max-connections", "2"}, "relay full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    RelayProcess relay(c.arguments);
    Player a(relay, "a", "CAPS01");
    Player b(relay, "b", "CAPS01");

    WsClient excess(relay.port());
    ASSERT_TRUE(excess.wait_for_close());
    EXPECT_EQ(excess.close_code(), 1013);
    EXPECT_EQ(excess.close_reason(), c.reason);
    EXPECT_TRUE(b.ws->stays_quiet()) << "the excess never joined";

    // A place that frees up can be taken again.
    a.ws->close();
    bool rejoined = false;
    for (int attempt = 0; attempt < 20 && !rejoined; ++attempt) rejoined = joins(relay, "c");
    EXPECT_TRUE(rejoined);
  }
}

TEST(Abuse, HttpOverTheConnectionCapIsAnswered503) {
  RelayProcess relay({"--max-connections", "1"});
  Player a(relay, "a", "CAPS01");
  const auto refused = http_request(relay.port(), "GET", "/healthz");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, "Relay full, try again later.\n");
  EXPECT_EQ(refused.header("retry-after"), "30");
  a.ws->close();
  ASSERT_TRUE(a.ws->wait_for_close());
  int status = 0;
  for (int attempt = 0; attempt < 20 && status != 200; ++attempt) {
    status = http_request(relay.port(), "GET", "/healthz").status;
    if (status != 200) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(status, 200);
}

}  // namespace
}  // namespace quon::relay::testing

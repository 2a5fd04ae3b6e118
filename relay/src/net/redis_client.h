#pragma once
// The relay's Redis connections, on the relay's own event loop: one for commands (pipelined,
// replies in order) and one for sharded subscriptions. hiredis parses the replies; Asio does
// the I/O, so the network thread never waits on Redis. A lost connection is retried every
// second, and the presence is told when it goes and comes back.
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <deque>
#include <memory>
#include <set>
#include <string>

#include "cli/options.h"
#include "presence/redis_link.h"

struct redisReader;
struct redisReply;

namespace quon::relay::net {

class RedisClient final : public RedisLink {
 public:
  RedisClient(boost::asio::io_context& io, RedisAddress address, RedisLinkEvents& events);
  ~RedisClient() override;
  RedisClient(const RedisClient&) = delete;
  RedisClient& operator=(const RedisClient&) = delete;

  void start();
  // Sends what is queued, then closes; nothing is retried or reported after this.
  void stop();

  void command(std::vector<std::string> arguments, ReplyHandler on_reply = {}) override;
  void subscribe(const std::string& channel) override;
  void unsubscribe(const std::string& channel) override;
  bool connected() const override { return up_; }

 private:
  struct Connection {
    explicit Connection(boost::asio::io_context& io) : socket(io) {}
    boost::asio::ip::tcp::socket socket;
    redisReader* reader = nullptr;
    std::string unsent;
    std::string sending;
    bool writing = false;
    bool flush_posted = false;
    bool open = false;
    std::array<char, 64 * 1024> input{};
  };

  void connect();
  void connect_one(Connection& connection, const boost::asio::ip::tcp::resolver::results_type& endpoints);
  void on_open(Connection& connection);
  void read(Connection& connection);
  void send(Connection& connection, std::vector<std::string> arguments);
  void flush(Connection& connection);
  void on_reply(Connection& connection, const redisReply& reply);
  void on_push(const redisReply& reply);
  void fail(const std::string& why);
  void close_all();
  void tick();
  std::string where() const;

  boost::asio::io_context& io_;
  RedisAddress address_;
  RedisLinkEvents& events_;
  boost::asio::ip::tcp::resolver resolver_;
  Connection commands_;
  Connection subscriber_;
  struct Waiting {
    ReplyHandler handler;
    std::chrono::steady_clock::time_point sent_at;
  };
  std::deque<Waiting> waiting_;  // one per command sent, in order
  std::set<std::string, std::less<>> channels_;
  boost::asio::steady_timer retry_;
  boost::asio::steady_timer ticker_;
  unsigned attempt_ = 0;    // handlers of an earlier attempt find a newer one and do nothing
  bool up_ = false;         // both connections open
  bool answering_ = false;  // and Redis has answered since
  bool stopping_ = false;
  bool reported_down_ = false;
};

}  // namespace quon::relay::net

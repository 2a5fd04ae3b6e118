#include "net/redis_client.h"

#include <hiredis/hiredis.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "log.h"

namespace quon::relay::net {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr auto kRetryEvery = std::chrono::seconds(1);
constexpr auto kTickEvery = std::chrono::seconds(1);
// A Redis that stops answering, or cannot take what is sent, counts as lost: the node then
// serves its own clients instead of queueing without end.
constexpr auto kReplyTimeout = std::chrono::seconds(5);
constexpr std::size_t kMaxUnsentBytes = 64 * 1024 * 1024;

RedisReply convert(const redisReply& raw) {
  RedisReply reply;
  switch (raw.type) {
    case REDIS_REPLY_STRING:
      reply.type = RedisReply::Type::String;
      break;
    case REDIS_REPLY_STATUS:
      reply.type = RedisReply::Type::Status;
      break;
    case REDIS_REPLY_ERROR:
      reply.type = RedisReply::Type::Error;
      break;
    case REDIS_REPLY_INTEGER:
      reply.type = RedisReply::Type::Integer;
      reply.integer = raw.integer;
      return reply;
    case REDIS_REPLY_ARRAY:
      reply.type = RedisReply::Type::Array;
      reply.elements.reserve(raw.elements);
      for (std::size_t i = 0; i < raw.elements; ++i) reply.elements.push_back(convert(*raw.element[i]));
      return reply;
    default:
      return reply;
  }
  reply.text.assign(raw.str, raw.len);
  return reply;
}

RedisReply lost_reply() { return {RedisReply::Type::Error, "connection lost", 0, {}}; }

// RESP: an array of bulk strings.
void encode(std::string& into, const std::vector<std::string>& arguments) {
  into.append("*").append(std::to_string(arguments.size())).append("\r\n");
  for (const auto& argument : arguments)
    into.append("$").append(std::to_string(argument.size())).append("\r\n").append(argument).append("\r\n");
}

}  // namespace

RedisClient::RedisClient(asio::io_context& io, RedisAddress address, RedisLinkEvents& events)
    : io_(io),
      address_(std::move(address)),
      events_(events),
      resolver_(io),
      commands_(io),
      subscriber_(io),
      retry_(io),
      ticker_(io) {}

RedisClient::~RedisClient() {
  if (commands_.reader) redisReaderFree(commands_.reader);
  if (subscriber_.reader) redisReaderFree(subscriber_.reader);
}

std::string RedisClient::where() const { return address_.host + ":" + std::to_string(address_.port); }

void RedisClient::start() {
  connect();
  tick();
}

void RedisClient::stop() {
  stopping_ = true;
  retry_.cancel();
  ticker_.cancel();
  resolver_.cancel();
  boost::system::error_code ignored;
  subscriber_.socket.close(ignored);
  // The commands connection closes once what is queued (members leaving) has gone out.
  if (!commands_.writing && !commands_.flush_posted) commands_.socket.close(ignored);
}

void RedisClient::tick() {
  ticker_.expires_after(kTickEvery);
  ticker_.async_wait([this](boost::system::error_code ec) {
    if (ec || stopping_) return;
    const auto now = std::chrono::steady_clock::now();
    if (up_ && !waiting_.empty() && now - waiting_.front().sent_at > kReplyTimeout)
      fail("no answer for " + std::to_string(kReplyTimeout.count()) + " s");
    events_.on_tick(now);
    events_.on_settled();
    tick();
  });
}

void RedisClient::connect() {
  const unsigned attempt = ++attempt_;
  resolver_.async_resolve(
      address_.host, std::to_string(address_.port),
      [this, attempt](boost::system::error_code ec, tcp::resolver::results_type endpoints) {
        if (attempt != attempt_ || stopping_) return;
        if (ec) return fail(ec.message());
        connect_one(commands_, endpoints);
        connect_one(subscriber_, endpoints);
      });
}

void RedisClient::connect_one(Connection& connection, const tcp::resolver::results_type& endpoints) {
  const unsigned attempt = attempt_;
  asio::async_connect(connection.socket, endpoints,
                      [this, attempt, &connection](boost::system::error_code ec, const tcp::endpoint&) {
                        if (attempt != attempt_ || stopping_) return;
                        if (ec) return fail(ec.message());
                        on_open(connection);
                      });
}

void RedisClient::on_open(Connection& connection) {
  boost::system::error_code ignored;
  connection.socket.set_option(tcp::no_delay(true), ignored);
  if (connection.reader) redisReaderFree(connection.reader);
  connection.reader = redisReaderCreate();
  connection.open = true;
  read(connection);
  if (&connection == &commands_ && address_.database != 0)
    command({"SELECT", std::to_string(address_.database)}, [this](const RedisReply& reply) {
      if (reply.failed() && up_) fail("SELECT " + std::to_string(address_.database) + ": " + reply.text);
    });
  if (!commands_.open || !subscriber_.open) return;
  up_ = true;
  for (const auto& channel : channels_) send(subscriber_, {"SSUBSCRIBE", channel});
  events_.on_connected();
  events_.on_settled();
}

void RedisClient::read(Connection& connection) {
  const unsigned attempt = attempt_;
  connection.socket.async_read_some(
      asio::buffer(connection.input),
      [this, attempt, &connection](boost::system::error_code ec, std::size_t n) {
        if (attempt != attempt_ || stopping_) return;
        if (ec) return fail(ec == asio::error::eof ? "connection closed" : ec.message());
        if (redisReaderFeed(connection.reader, connection.input.data(), n) != REDIS_OK)
          return fail("unreadable reply");
        for (;;) {
          void* raw = nullptr;
          if (redisReaderGetReply(connection.reader, &raw) != REDIS_OK) return fail("unreadable reply");
          if (!raw) break;
          on_reply(connection, *static_cast<redisReply*>(raw));
          freeReplyObject(raw);
          if (attempt != attempt_ || stopping_) return;  // a handler failed the connection
        }
        events_.on_settled();
        read(connection);
      });
}

void RedisClient::on_reply(Connection& connection, const redisReply& reply) {
  if (&connection == &subscriber_) return on_push(reply);
  if (!answering_) {
    // Said once Redis answers, not when a socket connects: a stopped Redis still accepts.
    answering_ = true;
    reported_down_ = false;
    log_line("redis connected at " + where());
  }
  if (waiting_.empty()) return;
  ReplyHandler handler = std::move(waiting_.front().handler);
  waiting_.pop_front();
  if (handler) handler(convert(reply));  // most commands (publishes) want no answer
}

// Read in place: every forwarded frame from another node comes this way.
void RedisClient::on_push(const redisReply& reply) {
  if (reply.type == REDIS_REPLY_ERROR) {
    log_line("redis refused a subscription: " + std::string(reply.str, reply.len));
    return;
  }
  if (reply.type != REDIS_REPLY_ARRAY || reply.elements < 3) return;
  const auto text = [&reply](std::size_t i) -> std::string_view {
    const redisReply& element = *reply.element[i];
    if (element.type != REDIS_REPLY_STRING) return {};
    return {element.str, element.len};
  };
  const std::string_view kind = text(0);
  const std::string_view channel = text(1);
  if (kind == "smessage")
    events_.on_message(channel, text(2));
  else if (kind == "ssubscribe" && channels_.contains(channel))
    events_.on_subscribed(channel);
}

void RedisClient::command(std::vector<std::string> arguments, ReplyHandler on_reply) {
  if (!commands_.open || stopping_) {
    if (on_reply)
      asio::post(io_, [this, handler = std::move(on_reply)] {
        handler(lost_reply());
        events_.on_settled();
      });
    return;
  }
  waiting_.push_back({std::move(on_reply), std::chrono::steady_clock::now()});
  send(commands_, std::move(arguments));
}

void RedisClient::subscribe(const std::string& channel) {
  if (channels_.insert(channel).second && up_) send(subscriber_, {"SSUBSCRIBE", channel});
}

void RedisClient::unsubscribe(const std::string& channel) {
  if (channels_.erase(channel) > 0 && up_) send(subscriber_, {"SUNSUBSCRIBE", channel});
}

void RedisClient::send(Connection& connection, std::vector<std::string> arguments) {
  encode(connection.unsent, arguments);
  if (connection.unsent.size() > kMaxUnsentBytes) {
    asio::post(io_, [this, attempt = attempt_] {
      if (attempt == attempt_ && up_) fail("not keeping up with what is sent");
    });
  }
  // Everything queued until the event loop's next turn (frames from every client read in
  // this one) leaves in one write.
  if (connection.writing || connection.flush_posted) return;
  connection.flush_posted = true;
  const unsigned attempt = attempt_;
  asio::post(io_, [this, attempt, &connection] {
    if (attempt != attempt_) return;
    connection.flush_posted = false;
    if (!connection.writing) flush(connection);
  });
}

void RedisClient::flush(Connection& connection) {
  if (connection.unsent.empty()) {
    if (stopping_ && &connection == &commands_) {
      boost::system::error_code ignored;
      connection.socket.close(ignored);
    }
    return;
  }
  connection.sending.clear();
  connection.sending.swap(connection.unsent);
  connection.writing = true;
  const unsigned attempt = attempt_;
  asio::async_write(connection.socket, asio::buffer(connection.sending),
                    [this, attempt, &connection](boost::system::error_code ec, std::size_t) {
                      if (attempt != attempt_) return;
                      connection.writing = false;
                      if (ec) return stopping_ ? close_all() : fail(ec.message());
                      flush(connection);
                    });
}

void RedisClient::fail(const std::string& why) {
  const bool was_up = up_;
  close_all();
  ++attempt_;  // handlers still queued for the old sockets do nothing
  if (!reported_down_)
    log_line(std::string(answering_ ? "redis lost at " : "redis unreachable at ") + where() + " (" + why +
             "): serving this node's clients only until it is back");
  reported_down_ = true;
  answering_ = false;
  if (was_up) events_.on_disconnected();
  for (auto waiting = std::move(waiting_); auto& command : waiting)
    if (command.handler) command.handler(lost_reply());
  waiting_.clear();
  events_.on_settled();
  if (stopping_) return;
  retry_.expires_after(kRetryEvery);
  retry_.async_wait([this](boost::system::error_code ec) {
    if (!ec && !stopping_) connect();
  });
}

void RedisClient::close_all() {
  up_ = false;
  for (Connection* connection : {&commands_, &subscriber_}) {
    boost::system::error_code ignored;
    connection->socket.close(ignored);
    connection->open = false;
    connection->writing = false;
    connection->flush_posted = false;
    connection->unsent.clear();
  }
}

}  // namespace quon::relay::net

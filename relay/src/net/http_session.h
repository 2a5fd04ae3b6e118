#pragma once
// One TCP (or TLS) connection before any upgrade: reads HTTP requests, answers them through
// HttpApi, and hands an upgrade on /ws to a WsSession.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <memory>
#include <optional>
#include <string>

#include "http/client_address.h"
#include "log.h"
#include "net/relay_context.h"
#include "net/ws_session.h"
#include "ws/handshake.h"

namespace quon::relay::net {

namespace http = beast::http;

inline constexpr std::size_t kMaxHeaderBytes = 8 * 1024;
inline constexpr std::size_t kMaxBodyBytes = 16 * 1024;
inline constexpr auto kRequestTimeout = std::chrono::seconds(30);
inline constexpr auto kOverCapacityTimeout = std::chrono::seconds(5);
inline constexpr auto kTlsTimeout = std::chrono::seconds(10);
inline constexpr auto kDrainTimeout = std::chrono::seconds(2);
inline constexpr std::size_t kDrainChunk = 4096;

using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// The route a request took, for the log: never the raw target, which may carry an office code.
inline std::string_view to_std(beast::string_view text) { return {text.data(), text.size()}; }

inline std::string_view route_label(std::string_view target) {
  const auto path = target.substr(0, target.find('?'));
  for (std::string_view known : {"/healthz", "/api/feedback", "/api/poll", "/ws"})
    if (path == known) return known;
  return path.starts_with("/join/") ? "/join/…" : "(other)";
}

// The client sent something that is not HTTP/1.1.
inline bool is_malformed(beast::error_code ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category() &&
         ec != http::error::partial_message;
}

// A connection ending the way idle and finished connections do: nothing to log.
inline bool is_ordinary_end(beast::error_code ec) {
  return ec == beast::error::timeout || ec == http::error::partial_message || ec == boost::asio::error::eof ||
         ec == boost::asio::error::operation_aborted || ec == boost::asio::error::connection_reset;
}

template <typename Stream>
class HttpSession final : public LiveSession, public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(RelayContext& relay, Stream&& stream, ConnId conn, std::string socket_address,
              bool over_capacity)
      : relay_(relay),
        stream_(std::move(stream)),
        conn_(conn),
        socket_address_(std::move(socket_address)),
        over_capacity_(over_capacity) {}

  void start() {
    relay_.track(conn_, this->weak_from_this());
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      beast::get_lowest_layer(stream_).expires_after(kTlsTimeout);
      stream_.async_handshake(boost::asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                if (ec) return self->end("tls handshake failed: " + ec.message());
                                self->read_request();
                              });
    } else {
      read_request();
    }
  }

  void stop() override { beast::get_lowest_layer(stream_).close(); }
  void abandon() override {}
  void check_idle(Clock::time_point) override {}  // the request timeout covers it
  void write_queued() override {}

 private:
  void read_request() {
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(kMaxBodyBytes);
    beast::get_lowest_layer(stream_).expires_after(over_capacity_ ? kOverCapacityTimeout : kRequestTimeout);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->on_request(ec); });
  }

  void on_request(beast::error_code ec) {
    if (ec == http::error::end_of_stream) return close_stream();
    if (ec == http::error::body_limit) return refuse(413, "Request body too large.\n");
    if (ec == http::error::header_limit) return refuse(431, "Request headers too large.\n");
    if (is_malformed(ec)) return refuse(400, "Bad request.\n");
    if (ec) return end(is_ordinary_end(ec) ? std::string() : ec.message());

    auto& request = parser_->get();
    const std::string address =
        client_address(socket_address_, to_std(request["X-Forwarded-For"]), relay_.settings.trust_proxy);
    if (route_label(to_std(request.target())) == "/ws" && !relay_.stopping) return upgrade(request, address);
    if (over_capacity_) {
      log_line("http " + std::to_string(conn_) + " " + address + " refused: relay full");
      return write(
          {503, "text/plain; charset=utf-8", "Relay full, try again later.\n", {{"Retry-After", "30"}}},
          false, Then::Close);
    }

    HttpRequest exchange{std::string(request.method_string()),
                         std::string(request.target()),
                         std::string(request[http::field::origin]),
                         std::string(request[http::field::content_type]),
                         std::string(request[http::field::access_control_request_method]),
                         std::move(request.body()),
                         address};
    auto answer = relay_.services.api.handle(exchange, Clock::now());
    const Outcome outcome{exchange.method + " " + std::string(route_label(exchange.target)), address,
                          request.method() == http::verb::head,
                          request.keep_alive() && !relay_.stopping ? Then::ReadNext : Then::Close};
    if (!answer.write) return respond(answer.response, outcome);
    store_then_respond(std::move(*answer.write), std::move(answer.response), outcome);
  }

  // What follows a response.
  enum class Then { ReadNext, Close, DrainAndClose };

  // How an answered request is logged and what follows it.
  struct Outcome {
    std::string request_label;  // method and route, never the raw target
    std::string address;
    bool head_only;
    Then then;
  };

  void respond(const HttpResponse& response, const Outcome& outcome) {
    log_line("http " + std::to_string(conn_) + " " + outcome.address + " " + outcome.request_label + " " +
             std::to_string(response.status));
    write(response, outcome.head_only, outcome.then);
  }

  // The answer waits until the row is committed on the store's thread, and comes back here.
  void store_then_respond(StoreWrite write, HttpResponse success, const Outcome& outcome) {
    auto failure = write.failure;
    const bool queued = relay_.writer.submit([self = this->shared_from_this(),
                                              executor = stream_.get_executor(), write = std::move(write),
                                              success = std::move(success), outcome](Store& store) mutable {
      const bool stored = apply_write(write, store);
      // The session goes along, so that it is let go of on the network thread.
      boost::asio::post(executor, [self = std::move(self), response = stored ? success : write.failure,
                                   outcome] { self->respond(response, outcome); });
    });
    if (!queued) {
      log_line("http " + std::to_string(conn_) + " " + outcome.address + " store busy");
      respond(failure, outcome);
    }
  }

  // /ws: answer the WebSocket handshake and hand the connection to a WsSession.
  void upgrade(const http::request<http::string_body>& request, const std::string& address) {
    const auto accept = accept_upgrade(
        {to_std(request.method_string()), to_std(request[http::field::upgrade]),
         to_std(request[http::field::connection]), to_std(request[http::field::sec_websocket_version]),
         to_std(request[http::field::sec_websocket_key])});
    if (!accept) {
      HttpResponse refusal{426,
                           "text/plain; charset=utf-8",
                           "Expected a WebSocket upgrade.\n",
                           {{"Sec-WebSocket-Version", "13"}}};
      log_line("http " + std::to_string(conn_) + " " + address + " refused upgrade");
      return write(refusal, false, Then::Close);
    }
    auto response = std::make_shared<http::response<http::empty_body>>(http::status::switching_protocols, 11);
    response->set(http::field::server, "quon-relay");
    response->set(http::field::upgrade, "websocket");
    response->set(http::field::connection, "Upgrade");
    response->set(http::field::sec_websocket_accept, *accept);
    http::async_write(
        stream_, *response,
        [self = this->shared_from_this(), response, address](beast::error_code ec, std::size_t) {
          if (ec) return self->end(is_ordinary_end(ec) ? std::string() : ec.message());
          const auto early = self->buffer_.cdata();
          const std::string_view early_bytes(static_cast<const char*>(early.data()), early.size());
          beast::get_lowest_layer(self->stream_).expires_never();
          // A client over a cap is told why in a close frame, which a browser shows the page.
          std::optional<std::string_view> refusal;
          if (self->over_capacity_) refusal = kRelayFullReason;
          if (!refusal) refusal = self->relay_.caps.admit_client(address);
          if constexpr (std::is_same_v<Stream, TlsStream>) {
            std::make_shared<WsSession<TlsStream>>(self->relay_, std::move(self->stream_), self->conn_,
                                                   address, !refusal)
                ->start(early_bytes, refusal);
          } else {
            // The plain socket itself: cheaper than the stream wrapper with its time-outs.
            std::make_shared<WsSession<boost::asio::ip::tcp::socket>>(
                self->relay_, self->stream_.release_socket(), self->conn_, address, !refusal)
                ->start(early_bytes, refusal);
          }
        });
  }

  void write(const HttpResponse& answer, bool head_only, Then then) {
    auto response =
        std::make_shared<http::response<http::string_body>>(static_cast<http::status>(answer.status), 11);
    response->set(http::field::server, "quon-relay");
    if (!answer.content_type.empty()) response->set(http::field::content_type, answer.content_type);
    for (const auto& [name, value] : answer.headers) response->insert(name, value);
    response->body() = answer.body;
    response->keep_alive(then == Then::ReadNext);
    response->prepare_payload();
    if (head_only) response->body().clear();  // Content-Length still tells the GET size
    http::async_write(stream_, *response,
                      [self = this->shared_from_this(), response, then](beast::error_code ec, std::size_t) {
                        if (ec) return self->end(is_ordinary_end(ec) ? std::string() : ec.message());
                        if (then == Then::ReadNext) return self->read_request();
                        if (then == Then::DrainAndClose) return self->drain_then_close();
                        self->close_stream();
                      });
  }

  // Answers a request that could not be read and closes the connection.
  void refuse(int status, std::string body) {
    log_line("http " + std::to_string(conn_) + " " + socket_address_ + " refused " + std::to_string(status));
    write(HttpResponse{status, "text/plain; charset=utf-8", std::move(body), {}}, false, Then::DrainAndClose);
  }

  // The client may still be sending a body that was refused: read it away before closing, so
  // that the close does not reset the connection before the client has read the answer.
  void drain_then_close() {
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      close_stream();
    } else {
      beast::error_code ignored;
      stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
      stream_.expires_after(kDrainTimeout);
      drain();
    }
  }

  void drain() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(kDrainChunk),
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->end({});
                              self->drain();
                            });
  }

  void close_stream() {
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      beast::get_lowest_layer(stream_).expires_after(kTlsTimeout);
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->end({}); });
    } else {
      beast::error_code ignored;
      stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
      end({});
    }
  }

  void end(const std::string& error) {
    if (!error.empty())
      log_line("http " + std::to_string(conn_) + " " + socket_address_ + " error: " + error);
    beast::get_lowest_layer(stream_).close();
    relay_.untrack(conn_);
  }

  RelayContext& relay_;
  Stream stream_;
  ConnId conn_;
  std::string socket_address_;
  bool over_capacity_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace quon::relay::net

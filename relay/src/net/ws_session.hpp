#pragma once
// One WebSocket client on /ws: reads whole messages (discarding oversized ones), hands them to
// the ConnectionProtocol, and writes queued frames one at a time.
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <memory>
#include <string>

#include "log.hpp"
#include "net/relay_context.hpp"
#include "protocol/connection_protocol.hpp"

namespace quon::relay::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

inline constexpr std::size_t kMaxFrameBytes = 16 * 1024;        // larger frames are dropped
inline constexpr std::size_t kMaxMessageBytes = 1024 * 1024;    // larger ones end the connection
inline constexpr std::size_t kMaxQueuedBytes = 1024 * 1024;     // a reader this far behind is cut
inline constexpr auto kHelloTimeout = std::chrono::seconds(10);
inline constexpr auto kIdleTimeout = std::chrono::seconds(20);  // pinged after half of it
inline constexpr auto kCloseTimeout = std::chrono::seconds(5);

template <typename Stream>
class WsSession final : public FrameSink,
                        public Stoppable,
                        public std::enable_shared_from_this<WsSession<Stream>> {
 public:
  WsSession(RelayContext& relay, Stream&& stream, ConnId conn, std::string address)
      : relay_(relay),
        ws_(std::move(stream)),
        conn_(conn),
        address_(std::move(address)),
        helloTimer_(ws_.get_executor()),
        pauseTimer_(ws_.get_executor()),
        protocol_(conn, relay.services.geo.locate(address_), relay.services.presence, *this,
                  relay.settings.frameBudget, Clock::now()) {}

  template <typename Request>
  void start(Request&& upgrade) {
    beast::get_lowest_layer(ws_).expires_never();  // the websocket keeps its own time-outs
    ws_.set_option(websocket::stream_base::timeout{std::chrono::seconds(10), kIdleTimeout, true});
    websocket::permessage_deflate noCompression;
    noCompression.server_enable = false;
    ws_.set_option(noCompression);
    ws_.read_message_max(kMaxMessageBytes);
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(beast::http::field::server, "quon-relay");
    }));
    relay_.track(conn_, this->weak_from_this());  // takes over the HTTP session's entry
    ws_.async_accept(upgrade, [self = this->shared_from_this()](beast::error_code ec) {
      self->onAccepted(ec);
    });
  }

  void send(const SharedFrame& frame) override {
    if (closing_) return;
    if (queuedBytes_ + frame->size() > kMaxQueuedBytes) {
      // Not from inside presence's delivery loop: close on the next turn.
      asio::post(ws_.get_executor(), [self = this->shared_from_this()] {
        self->closeWith(kClosePolicy, "not reading");
      });
      return;
    }
    queue_.push_back(frame);
    queuedBytes_ += frame->size();
    if (queue_.size() == 1) writeNext();
  }

  void stop() override {
    if (accepted_)
      closeWith(websocket::close_code::going_away, "relay stopping");
    else
      beast::get_lowest_layer(ws_).close();
  }

  void abandon() override {
    closing_ = true;
    protocol_.end();
  }

 private:
  void onAccepted(beast::error_code ec) {
    if (ec) return finish("handshake failed: " + ec.message());
    accepted_ = true;
    logLine("ws " + std::to_string(conn_) + " open from " + address_);
    helloTimer_.expires_after(kHelloTimeout);
    helloTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return;
      const auto step = self->protocol_.onHelloDeadline();
      if (const auto* close = std::get_if<CloseConnection>(&step))
        self->closeWith(close->code, close->reason);
    });
    readMore();
  }

  void readMore() {
    ws_.async_read_some(buffer_, kMaxFrameBytes + 1,
                        [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                          self->onRead(ec);
                        });
  }

  void onRead(beast::error_code ec) {
    if (ec == websocket::error::closed)
      return finish("closed by client (" + std::to_string(ws_.reason().code) + ")");
    if (ec) return finish(ec.message());
    if (oversized_ || buffer_.size() > kMaxFrameBytes) {
      oversized_ = true;
      buffer_.clear();
    }
    if (!ws_.is_message_done()) return readMore();

    const bool wasJoined = protocol_.hasJoined();
    const auto bytes = buffer_.cdata();
    const IncomingMessage message{
        std::string_view(static_cast<const char*>(bytes.data()), bytes.size()), ws_.got_text(),
        oversized_};
    const NextStep step = protocol_.onMessage(message, Clock::now());
    buffer_.clear();
    oversized_ = false;
    if (!wasJoined && protocol_.hasJoined()) {
      helloTimer_.cancel();
      logLine("ws " + std::to_string(conn_) + " joined");
    }
    apply(step);
  }

  void apply(const NextStep& step) {
    if (std::holds_alternative<ReadOn>(step)) return readMore();
    if (const auto* pause = std::get_if<PauseReading>(&step)) {
      pauseTimer_.expires_after(pause->wait);
      pauseTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
        if (!ec && !self->closing_) self->readMore();
      });
      return;
    }
    const auto& close = std::get<CloseConnection>(step);
    closeWith(close.code, close.reason);
  }

  void writeNext() {
    ws_.text(true);
    ws_.async_write(asio::buffer(*queue_.front()),
                    [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                      self->onWritten(ec);
                    });
  }

  void onWritten(beast::error_code ec) {
    queuedBytes_ -= queue_.front()->size();
    queue_.pop_front();
    if (ec) {
      closing_ = true;  // the read side reports the end
      queue_.clear();
      return;
    }
    if (!queue_.empty() && !closing_) writeNext();
  }

  void closeWith(std::uint16_t code, const std::string& reason) {
    if (closing_) return;
    closing_ = true;
    closeReason_ = reason;
    protocol_.end();
    pauseTimer_.cancel();
    ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(code), reason),
                    [self = this->shared_from_this()](beast::error_code ec) {
                      self->finish(ec ? ec.message() : std::string());
                    });
    // A client that neither reads nor answers the close loses its socket.
    helloTimer_.expires_after(kCloseTimeout);
    helloTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (!ec && !self->finished_) beast::get_lowest_layer(self->ws_).close();
    });
  }

  void finish(const std::string& why) {
    if (finished_) return;
    finished_ = true;
    closing_ = true;
    protocol_.end();
    helloTimer_.cancel();
    pauseTimer_.cancel();
    relay_.untrack(conn_);
    logLine("ws " + std::to_string(conn_) + " closed: " +
            (closeReason_.empty() ? why : closeReason_));
  }

  RelayContext& relay_;
  websocket::stream<Stream> ws_;
  ConnId conn_;
  std::string address_;
  asio::steady_timer helloTimer_;  // the hello deadline, then the close deadline
  asio::steady_timer pauseTimer_;
  ConnectionProtocol protocol_;
  beast::flat_buffer buffer_;
  bool oversized_ = false;
  std::deque<SharedFrame> queue_;
  std::size_t queuedBytes_ = 0;
  bool accepted_ = false;
  bool closing_ = false;
  bool finished_ = false;
  std::string closeReason_;
};

}  // namespace quon::relay::net

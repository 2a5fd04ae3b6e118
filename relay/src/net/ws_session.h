#pragma once
// One WebSocket client on /ws, after the upgrade: reads frames with FrameReader, hands whole
// messages to the ConnectionProtocol, and writes every queued frame in one gathered write.
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <memory>
#include <string>
#include <vector>

#include "log.h"
#include "net/relay_context.h"
#include "protocol/connection_protocol.h"
#include "ws/frames.h"
#include "ws/input_buffer.h"
#include "ws/session_state.h"

namespace quon::relay::net {

namespace asio = boost::asio;
namespace beast = boost::beast;

inline constexpr std::size_t kMaxFrameBytes = 16 * 1024;      // larger messages are dropped
inline constexpr std::size_t kMaxMessageBytes = 1024 * 1024;  // larger ones end the connection
inline constexpr std::size_t kMaxQueuedBytes = 1024 * 1024;   // a reader this far behind is cut
inline constexpr std::size_t kReadChunk = 4096;
inline constexpr auto kHelloTimeout = std::chrono::seconds(10);
inline constexpr auto kCloseTimeout = std::chrono::seconds(5);
inline constexpr auto kLingerTimeout = std::chrono::seconds(2);
inline constexpr auto kPingSilentAfter = std::chrono::seconds(10);
inline constexpr auto kDropSilentAfter = std::chrono::seconds(20);

// Stream: a plain tcp::socket, or the TLS stream.
template <typename Stream>
class WsSession final : public FrameSink,
                        public FrameHandler,
                        public LiveSession,
                        public std::enable_shared_from_this<WsSession<Stream>> {
 public:
  // `counted`: the client holds a place under its address's cap, released when it ends.
  WsSession(RelayContext& relay, Stream&& stream, ConnId conn, std::string address, bool counted)
      : relay_(relay),
        stream_(std::move(stream)),
        conn_(conn),
        address_(std::move(address)),
        counted_(counted),
        deadline_(stream_.get_executor()),
        pause_(stream_.get_executor()),
        reader_(kMaxFrameBytes, kMaxMessageBytes),
        protocol_(conn, relay.services.geo.locate(address_), relay.services.presence, *this,
                  relay.settings.frame_budget, Clock::now()),
        input_(kReadChunk) {}

  // Starts after the 101 answer went out; `early` holds bytes the client sent right after
  // its upgrade request. A `refusal` closes the connection at once with that reason.
  void start(std::string_view early, std::optional<std::string_view> refusal) {
    relay_.track(conn_, this->weak_from_this());
    log_line("ws " + std::to_string(conn_) + " open from " + address_);
    if (refusal) {
      close_with(kCloseTryAgainLater, std::string(*refusal));
      input_.append(early);
      return process_input();
    }
    last_heard_ = Clock::now();
    deadline_.expires_after(kHelloTimeout);
    deadline_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return;
      const auto step = self->protocol_.on_hello_deadline();
      if (const auto* close = std::get_if<CloseConnection>(&step))
        self->close_with(close->code, close->reason);
    });
    input_.append(early);
    process_input();
  }

  // FrameSink: a frame for this client, written with the others queued in the same turn.
  void send(const SharedFrame& frame) override {
    if (!is_open(state_)) return;
    if (over_queue_limit(frame->size())) return;
    queue(Opcode::Text, frame);
  }

  void close_later(std::uint16_t code, const std::string& reason) override {
    asio::post(stream_.get_executor(),
               [self = this->shared_from_this(), code, reason] { self->close_with(code, reason); });
  }

  void stop() override { close_with(kCloseGoingAway, "relay stopping"); }

  void abandon() override {
    state_ = next_state(state_, SessionEvent::End);
    protocol_.end();
  }

  // A client silent for a while is pinged (browsers answer by themselves); one that stays
  // silent has lost its connection and is dropped, which frees its id.
  void check_idle(Clock::time_point now) override {
    if (state_ == SessionState::Finished) return;
    if (now - last_heard_ > kDropSilentAfter) return drop("no answer to pings");
    if (now - last_heard_ > kPingSilentAfter && is_open(state_)) queue_control(Opcode::Ping, "");
  }

 private:
  // --- reading ---

  void read_more() {
    reading_ = true;
    const auto room = input_.prepare();
    stream_.async_read_some(asio::buffer(room.data(), room.size()), [self = this->shared_from_this()](
                                                                        beast::error_code ec, std::size_t n) {
      self->reading_ = false;
      self->input_.commit(n);
      if (ec) return self->finish(ec == asio::error::eof ? "connection closed" : ec.message());
      self->last_heard_ = Clock::now();
      self->process_input();
    });
  }

  // Reads the frames in `input_`; goes on reading while the state parses input and the frame
  // budget does not pause it. Lingering, it reads only to throw the bytes away.
  void process_input() {
    paused_ = false;
    if (state_ == SessionState::Lingering) {
      input_.clear();
      if (!reading_) read_more();
      return;
    }
    const std::size_t used = reader_.consume(input_.held(), *this);
    relay_.write_unwritten();
    input_.consume(used);
    if (!parses_input(state_)) return;
    if (paused_) return;  // the pause timer resumes
    read_more();
  }

  bool on_message(const WsMessage& message) override {
    if (!is_open(state_)) return true;  // after a goodbye only the client's close matters
    const bool was_joined = protocol_.has_joined();
    const NextStep step =
        protocol_.on_message({message.payload, message.is_text, message.oversized}, Clock::now());
    if (!was_joined && protocol_.has_joined()) {
      deadline_.cancel();
      log_line("ws " + std::to_string(conn_) + " joined");
    }
    return follow(step);
  }

  // Pauses or closes as the protocol asks; answers whether to read on now.
  bool follow(const NextStep& step) {
    if (const auto* pause = std::get_if<PauseReading>(&step)) {
      paused_ = true;
      pause_.expires_after(pause->wait);
      // Also when cancelled by a goodbye: the client's close still has to be read.
      pause_.async_wait([self = this->shared_from_this()](beast::error_code) {
        if (self->state_ != SessionState::Finished) self->process_input();
      });
      return false;
    }
    if (const auto* close = std::get_if<CloseConnection>(&step)) close_with(close->code, close->reason);
    return true;
  }

  bool on_control(Opcode opcode, std::string_view payload) override {
    if (opcode == Opcode::Close) return on_client_close(payload);
    if (!is_open(state_)) return true;
    // Pings and pongs spend the frame budget, and pongs count against the queue limit, so a
    // client that pings without reading is slowed down and then closed.
    const NextStep step = protocol_.on_control_frame(Clock::now());
    if (opcode == Opcode::Ping && !std::holds_alternative<CloseConnection>(step) &&
        !over_queue_limit(payload.size()))
      queue_control(Opcode::Pong, std::string(payload));
    return follow(step);
  }

  // The client says goodbye: answer with its code when it is one a peer may send, then end.
  bool on_client_close(std::string_view payload) {
    if (is_open(state_)) {
      const CloseAnswer answer = answer_to_close(payload);
      close_reason_ = "closed by client (" + std::to_string(answer.code) + ")";
      queue_close(answer.code, std::string(answer.reason));
    }
    state_ = next_state(state_, SessionEvent::ClientClose);
    end_when_written();
    return false;
  }

  // A reader this far behind is closed; not from inside presence's delivery loop, so on the
  // next turn.
  bool over_queue_limit(std::size_t more) {
    if (queued_bytes_ + more <= kMaxQueuedBytes) return false;
    asio::post(stream_.get_executor(),
               [self = this->shared_from_this()] { self->close_with(kClosePolicy, "not reading"); });
    return true;
  }

  void on_violation(std::uint16_t code, std::string_view reason) override {
    close_with(code, std::string(reason));
    state_ = next_state(state_, SessionEvent::Violation);
    end_when_written();
  }

  // --- writing ---

  struct Outgoing {
    FrameHeader header;
    SharedFrame payload;
  };

  void queue(Opcode opcode, SharedFrame payload) {
    queued_bytes_ += payload->size();
    outbox_.push_back({server_frame_header(opcode, payload->size()), std::move(payload)});
    if (!writing_ && !write_scheduled_) {
      // Written once the current read is handled (or, outside a read, on the next turn),
      // together with whatever else that queues.
      write_scheduled_ = true;
      relay_.mark_unwritten(this->shared_from_this());
      asio::post(stream_.get_executor(),
                 [self = this->shared_from_this()] { self->relay_.write_unwritten(); });
    }
  }

  void queue_control(Opcode opcode, std::string payload) {
    queue(opcode, std::make_shared<const std::string>(std::move(payload)));
  }

  void write_queued() override {
    write_scheduled_ = false;
    if (writing_ || outbox_.empty() || state_ == SessionState::Finished) return;
    in_flight_.swap(outbox_);
    buffers_.clear();
    for (const auto& frame : in_flight_) {
      buffers_.emplace_back(frame.header.bytes.data(), frame.header.size);
      buffers_.emplace_back(frame.payload->data(), frame.payload->size());
    }
    writing_ = true;
    asio::async_write(
        stream_, buffers_,
        [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->on_written(ec); });
  }

  void on_written(beast::error_code ec) {
    writing_ = false;
    for (const auto& frame : in_flight_) queued_bytes_ -= frame.payload->size();
    in_flight_.clear();
    if (ec) return finish(ec.message());
    if (!outbox_.empty()) return write_queued();
    if (ends_when_written(state_)) end_gracefully();
  }

  // --- closing ---

  // Says goodbye with `code`: nothing but the client's close is handled after this.
  void close_with(std::uint16_t code, const std::string& reason) {
    if (!is_open(state_)) return;
    close_reason_ = reason;
    queue_close(code, reason);
    state_ = next_state(state_, SessionEvent::Goodbye);
    pause_.cancel();
    // A client that neither reads nor answers the close loses its socket.
    deadline_.expires_after(kCloseTimeout);
    deadline_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (!ec) self->drop("no answer to the close");
    });
  }

  // Nothing more reaches presence or the client after the close frame.
  void queue_close(std::uint16_t code, const std::string& reason) {
    protocol_.end();
    queue_control(Opcode::Close, close_payload(code, reason));
  }

  // Ends the connection now if the queued frames are out; otherwise on_written() will.
  void end_when_written() {
    if (!writing_ && !write_scheduled_ && outbox_.empty()) end_gracefully();
  }

  // After the closing handshake: send FIN and read away what the client still sends, so that
  // closing does not reset the connection before the client has read the close frame.
  void end_gracefully() {
    if (!ends_when_written(state_)) return;
    if constexpr (!std::is_same_v<Stream, asio::ip::tcp::socket>) {
      drop({});
    } else {
      state_ = next_state(state_, SessionEvent::Linger);
      beast::error_code ignored;
      stream_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
      deadline_.expires_after(kLingerTimeout);
      deadline_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
        if (!ec) self->drop({});
      });
      pause_.cancel();
      if (!reading_ && !paused_) read_more();
    }
  }

  void drop(const std::string& why) {
    close_socket();
    finish(why);
  }

  void close_socket() {
    beast::error_code ignored;
    if constexpr (std::is_same_v<Stream, asio::ip::tcp::socket>)
      stream_.close(ignored);
    else
      beast::get_lowest_layer(stream_).close();
  }

  void finish(const std::string& why) {
    if (state_ == SessionState::Finished) return;
    state_ = next_state(state_, SessionEvent::End);
    protocol_.end();
    deadline_.cancel();
    pause_.cancel();
    close_socket();
    if (counted_) relay_.caps.release_client(address_);
    relay_.untrack(conn_);
    log_line("ws " + std::to_string(conn_) +
             " closed: " + (close_reason_.empty() ? (why.empty() ? "closed" : why) : close_reason_));
  }

  RelayContext& relay_;
  Stream stream_;
  ConnId conn_;
  std::string address_;
  bool counted_;
  asio::steady_timer deadline_;  // for the hello, then for the client's close
  asio::steady_timer pause_;     // reading paused by the frame budget
  FrameReader reader_;
  ConnectionProtocol protocol_;
  InputBuffer input_;
  Clock::time_point last_heard_;
  std::vector<Outgoing> outbox_;
  std::vector<Outgoing> in_flight_;
  std::vector<asio::const_buffer> buffers_;
  std::size_t queued_bytes_ = 0;
  std::string close_reason_;
  SessionState state_ = SessionState::Open;
  // Operations in progress, apart from the state: each has at most one outstanding at a time.
  bool reading_ = false;
  bool writing_ = false;
  bool write_scheduled_ = false;
  bool paused_ = false;  // by the frame budget, until pause_ fires
};

}  // namespace quon::relay::net

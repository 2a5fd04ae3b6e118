#include "support/net_clients.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quon::relay::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

ssl::context accept_any_certificate() {
  ssl::context context(ssl::context::tls_client);
  context.set_verify_mode(ssl::verify_none);
  return context;
}

void connect_from(tcp::socket& socket, const std::string& source_address, std::uint16_t port) {
  socket.open(tcp::v4());
  socket.bind({asio::ip::make_address(source_address), 0});
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
}

}  // namespace

// What the reading thread hands to the test thread.
struct WsClient::Impl {
  virtual ~Impl() = default;
  virtual void write(std::string bytes, bool is_text) = 0;
  virtual void close_normally() = 0;
  virtual void shutdown() = 0;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> inbox;
  bool closed = false;
  std::uint16_t close_code = 0;
  std::string close_reason;
};

namespace {

template <typename Stream>
class WsImpl final : public WsClient::Impl {
 public:
  WsImpl(std::uint16_t port, const ClientOptions& options)
      : tls_(accept_any_certificate()), ws_(make_stream()) {
    connect_from(beast::get_lowest_layer(ws_).socket(), options.source_address, port);
    if constexpr (std::is_same_v<Stream, TlsStream>) ws_.next_layer().handshake(ssl::stream_base::client);
    ws_.set_option(
        websocket::stream_base::decorator([headers = options.headers](websocket::request_type& request) {
          for (const auto& [name, value] : headers) request.set(name, value);
        }));
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws");
    read_next();
    thread_ = std::thread([this] { io_.run(); });
  }

  ~WsImpl() override { shutdown(); }

  void write(std::string bytes, bool is_text) override {
    asio::post(io_, [this, bytes = std::move(bytes), is_text]() mutable {
      outbox_.emplace_back(std::move(bytes), is_text);
      if (outbox_.size() == 1) write_next();
    });
  }

  void close_normally() override {
    asio::post(io_, [this] { ws_.async_close(websocket::close_code::normal, [](beast::error_code) {}); });
  }

  void shutdown() override {
    if (!thread_.joinable()) return;
    asio::post(io_, [this] {
      beast::error_code ignored;
      beast::get_lowest_layer(ws_).socket().close(ignored);
    });
    guard_.reset();
    thread_.join();
  }

 private:
  websocket::stream<Stream> make_stream() {
    if constexpr (std::is_same_v<Stream, TlsStream>)
      return websocket::stream<Stream>(io_, tls_);
    else
      return websocket::stream<Stream>(io_);
  }

  void read_next() {
    ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
      std::lock_guard lock(mutex);
      if (ec) {
        closed = true;
        if (ec == websocket::error::closed) {
          close_code = ws_.reason().code;
          close_reason = std::string(ws_.reason().reason.c_str());
        }
        changed.notify_all();
        return;
      }
      if (ws_.got_text()) inbox.push_back(beast::buffers_to_string(buffer_.data()));
      buffer_.consume(buffer_.size());
      changed.notify_all();
      read_next();
    });
  }

  void write_next() {
    ws_.text(outbox_.front().second);
    ws_.async_write(asio::buffer(outbox_.front().first), [this](beast::error_code ec, std::size_t) {
      outbox_.pop_front();
      if (!ec && !outbox_.empty()) write_next();
    });
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_{io_.get_executor()};
  ssl::context tls_;
  websocket::stream<Stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::pair<std::string, bool>> outbox_;
  std::thread thread_;
};

}  // namespace

WsClient::WsClient(std::uint16_t port, ClientOptions options) {
  if (options.tls)
    impl_ = std::make_unique<WsImpl<TlsStream>>(port, options);
  else
    impl_ = std::make_unique<WsImpl<beast::tcp_stream>>(port, options);
}

WsClient::~WsClient() { impl_->shutdown(); }

void WsClient::send(const nlohmann::json& frame) { impl_->write(frame.dump(), true); }
void WsClient::send_text(std::string text) { impl_->write(std::move(text), true); }
void WsClient::send_binary(std::string bytes) { impl_->write(std::move(bytes), false); }
void WsClient::close() { impl_->close_normally(); }

std::optional<std::string> WsClient::next_text(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  if (!impl_->changed.wait_for(lock, timeout, [&] { return !impl_->inbox.empty() || impl_->closed; }) ||
      impl_->inbox.empty())
    return std::nullopt;
  auto text = std::move(impl_->inbox.front());
  impl_->inbox.pop_front();
  return text;
}

std::optional<nlohmann::json> WsClient::next(std::chrono::milliseconds timeout) {
  auto text = next_text(timeout);
  if (!text) return std::nullopt;
  return nlohmann::json::parse(*text);
}

std::optional<nlohmann::json> WsClient::next_of_type(const std::string& type,
                                                     std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto frame = next(left);
    if (!frame) return std::nullopt;
    if ((*frame)["t"] == type) return frame;
  }
}

bool WsClient::stays_quiet(std::chrono::milliseconds quiet) {
  std::unique_lock lock(impl_->mutex);
  return !impl_->changed.wait_for(lock, quiet, [&] { return !impl_->inbox.empty(); });
}

bool WsClient::wait_for_close(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->closed; });
}

std::uint16_t WsClient::close_code() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->close_code;
}

std::string WsClient::close_reason() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->close_reason;
}

namespace {

template <typename Stream>
HttpResult exchange(Stream& stream, asio::io_context& io, std::uint16_t port, const std::string& method,
                    const std::string& target, const Headers& headers, const std::string& body) {
  http::request<http::string_body> request(http::string_to_verb(method), target, 11);
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [name, value] : headers) request.set(name, value);
  request.body() = body;
  request.prepare_payload();
  http::write(stream, request);

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(1024 * 1024);
  if (method == "HEAD") parser.skip(true);
  beast::error_code result = asio::error::would_block;
  http::async_read(stream, buffer, parser, [&](beast::error_code ec, std::size_t) { result = ec; });
  io.run_for(std::chrono::seconds(5));
  if (result) throw std::runtime_error("no HTTP answer: " + result.message());

  HttpResult answer;
  const auto& response = parser.get();
  answer.status = static_cast<int>(response.result_int());
  for (const auto& field : response) {
    std::string name(field.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    answer.headers[name] = std::string(field.value());
  }
  answer.body = response.body();
  return answer;
}

}  // namespace

HttpResult http_request(std::uint16_t port, const std::string& method, const std::string& target,
                        const Headers& headers, const std::string& body, bool tls) {
  asio::io_context io;
  if (tls) {
    auto context = accept_any_certificate();
    TlsStream stream(io, context);
    connect_from(beast::get_lowest_layer(stream).socket(), "127.0.0.1", port);
    stream.handshake(ssl::stream_base::client);
    return exchange(stream, io, port, method, target, headers, body);
  }
  beast::tcp_stream stream(io);
  connect_from(stream.socket(), "127.0.0.1", port);
  return exchange(stream, io, port, method, target, headers, body);
}

}  // namespace quon::relay::testing

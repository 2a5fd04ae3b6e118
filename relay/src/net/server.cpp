#include "net/server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <csignal>

#include "log.h"
#include "net/http_session.h"
#include "net/relay_context.h"

namespace quon::relay {
namespace {

using tcp = boost::asio::ip::tcp;
namespace ssl = boost::asio::ssl;
using namespace net;

constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(200);
constexpr auto kStopGrace = std::chrono::seconds(3);

// Accepts connections and starts an HTTP session (plain or TLS) for each.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(RelayContext& relay, tcp::acceptor acceptor, ssl::context* tls)
      : relay_(relay), acceptor_(std::move(acceptor)), tls_(tls), retry_(relay.io) {}

  void accept() {
    acceptor_.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
      self->on_accept(ec, std::move(socket));
    });
  }

  void stop() {
    beast::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
  }

 private:
  void on_accept(beast::error_code ec, tcp::socket socket) {
    if (ec == boost::asio::error::operation_aborted) return;
    if (ec) {
      // Typically out of file descriptors: wait a little instead of spinning.
      log_line("accept failed: " + ec.message());
      retry_.expires_after(kAcceptRetryDelay);
      retry_.async_wait([self = shared_from_this()](beast::error_code wait_error) {
        if (!wait_error) self->accept();
      });
      return;
    }
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const auto peer = socket.remote_endpoint(ignored);
    const ConnId conn = ++relay_.last_conn;
    std::string address = peer.address().to_string();
    // Over the cap the connection is still read, briefly, to tell the client why it is refused.
    const bool over_capacity = !relay_.caps.has_room(relay_.open_connections());
    if (tls_)
      std::make_shared<HttpSession<TlsStream>>(relay_, TlsStream(beast::tcp_stream(std::move(socket)), *tls_),
                                               conn, std::move(address), over_capacity)
          ->start();
    else
      std::make_shared<HttpSession<beast::tcp_stream>>(relay_, beast::tcp_stream(std::move(socket)), conn,
                                                       std::move(address), over_capacity)
          ->start();
    accept();
  }

  RelayContext& relay_;
  tcp::acceptor acceptor_;
  ssl::context* tls_;
  boost::asio::steady_timer retry_;
};

std::optional<ssl::context> make_tls_context(const std::optional<TlsFiles>& files) {
  if (!files) return std::nullopt;
  ssl::context context(ssl::context::tls_server);
  context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                      ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  context.use_certificate_chain_file(files->certificate_chain);
  context.use_private_key_file(files->private_key, ssl::context::pem);
  return context;
}

tcp::acceptor open_acceptor(boost::asio::io_context& io, const ServerSettings& settings) {
  const tcp::endpoint endpoint(boost::asio::ip::make_address(settings.host), settings.port);
  tcp::acceptor acceptor(io);
  acceptor.open(endpoint.protocol());
  acceptor.set_option(tcp::acceptor::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen(boost::asio::socket_base::max_listen_connections);
  return acceptor;
}

std::string describe(const tcp::endpoint& endpoint) {
  const auto address = endpoint.address();
  const auto host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return host + ":" + std::to_string(endpoint.port());
}

}  // namespace

int serve(boost::asio::io_context& io, const ServerSettings& settings, ServerServices services) {
  // Stopped (its last writes done) before `io`, which outlives this call, goes away.
  StoreWriter writer(services.store);
  RelayContext relay{io, settings, services, writer};

  std::optional<ssl::context> tls;
  std::shared_ptr<Listener> listener;
  try {
    tls = make_tls_context(settings.tls);
    auto acceptor = open_acceptor(io, settings);
    log_line("listening on " + describe(acceptor.local_endpoint()) + (tls ? " (tls)" : ""));
    listener = std::make_shared<Listener>(relay, std::move(acceptor), tls ? &*tls : nullptr);
  } catch (const boost::system::system_error& error) {
    log_line(std::string("cannot start: ") + error.what());
    return 1;
  }
  listener->accept();

  boost::asio::steady_timer deadline(io);
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](beast::error_code ec, int signal) {
    if (ec) return;
    log_line("stopping on signal " + std::to_string(signal));
    relay.stopping = true;
    listener->stop();
    relay.on_drained = [&] {
      deadline.cancel();
      if (services.on_drained) services.on_drained();
    };
    deadline.expires_after(kStopGrace);
    deadline.async_wait([&](beast::error_code wait_error) {
      if (!wait_error) io.stop();  // clients that did not answer the goodbye in time
    });
    relay.stop_all();
    if (relay.empty()) relay.on_drained();
  });

  io.run();
  relay.abandon_all();
  log_line("stopped");
  return 0;
}

}  // namespace quon::relay

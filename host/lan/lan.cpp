#include "lan/lan.h"

#include <unistd.h>

#include <system_error>

#include "core/utf8.h"
#include "lan/line_protocol.h"

namespace quon {
namespace {

constexpr char kUnnamedPeer[] = "Player";

// mDNS data comes from anyone on the network; text that is not UTF-8 could
// not reach the page, so it counts as missing.
const std::string* txt_text(const ResolvedService& service, const std::string& key) {
  const auto found = service.txt.find(key);
  if (found == service.txt.end() || !utf8::is_valid(found->second)) return nullptr;
  return &found->second;
}

std::string without_scope(const std::string& address) { return address.substr(0, address.find('%')); }

}  // namespace

std::unique_ptr<Lan> Lan::start(LanIdentity identity, const MdnsStarter& start_mdns, EventCallback on_event,
                                LanOptions options) {
  TcpListener listener = listen_ipv4(options.listen_address);
  std::unique_ptr<Lan> lan(
      new Lan(std::move(identity), std::move(listener), std::move(on_event), std::move(options)));

  MdnsAdvertisement advertisement{
      lan->identity_.id, lan->port_, {{"id", lan->identity_.id}, {"name", lan->identity_.name}}};
  Lan* service = lan.get();
  lan->mdns_ =
      start_mdns(advertisement, {[service](const ResolvedService& found) { service->on_resolved(found); },
                                 [service](const std::string& gone) { service->on_removed(gone); }});
  lan->writer_thread_ = std::thread([service] { service->write_loop(); });
  lan->accept_thread_ = std::thread([service] { service->accept_loop(); });
  return lan;
}

Lan::Lan(LanIdentity identity, TcpListener listener, EventCallback on_event, LanOptions options)
    : identity_(std::move(identity)),
      options_(std::move(options)),
      listener_(std::move(listener.socket)),
      port_(listener.port),
      on_event_(std::move(on_event)),
      connections_({options_.max_queued_bytes, options_.send_stall_timeout}) {}

Lan::~Lan() {
  stopping_ = true;
  mdns_.reset();
  stop_.raise();
  if (accept_thread_.joinable()) accept_thread_.join();
  if (writer_thread_.joinable()) writer_thread_.join();
  inbound_threads_.join_all();
  outbound_threads_.join_all();
}

void Lan::report(const LanEvent& event) {
  if (!stopping_) on_event_(event);
}

void Lan::publish() { report(PeersEvent{known_.snapshot()}); }

void Lan::on_resolved(const ResolvedService& service) {
  const std::string* id = txt_text(service, "id");
  if (!id || *id == identity_.id) return;
  const std::string* name = txt_text(service, "name");
  Known peer{name ? *name : kUnnamedPeer, {}, service.full_name, service.port};
  for (const std::string& address : service.addresses) peer.addresses.push_back(without_scope(address));
  known_.upsert(*id, std::move(peer));
  publish();
}

void Lan::on_removed(const std::string& full_name) {
  known_.remove_service(full_name);
  publish();
}

void Lan::accept_loop() {
  for (;;) {
    TcpSocket accepted;
    switch (accept_connection(listener_, stop_, accepted)) {
      case AcceptResult::Stopped:
        return;
      case AcceptResult::Failed:
        // Out of descriptors, say: skip it, without spinning on a listener that stays ready.
        ::usleep(50'000);
        continue;
      case AcceptResult::Accepted:
        break;
    }
    if (inbound_threads_.running() >= options_.max_inbound_connections) continue;  // closed on the spot
    try {
      inbound_threads_.spawn([this, socket = std::make_shared<TcpSocket>(std::move(accepted))] {
        serve_inbound(std::move(*socket));
      });
    } catch (const std::system_error&) {
      // No thread to serve it: the connection is closed, accepting goes on.
    }
  }
}

void Lan::write_loop() {
  for (;;) {
    const ConnectionTable::PendingWrites pending = connections_.pending_writes();
    if (!wait_writable(pending.sockets, connections_.writes_waiting(), stop_, pending.deadline)) return;
    connections_.flush_pending();
  }
}

void Lan::serve_inbound(TcpSocket socket) {
  socket.set_no_delay();
  std::optional<TcpSocket> reading = socket.duplicate();
  if (!reading) return;
  SocketLineReader reader(std::move(*reading), options_.max_line_bytes, stop_);

  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + options_.hello_timeout;
  if (reader.next(line, deadline) != SocketLineReader::Result::Line) return;
  const std::optional<std::string> peer = parse_hello(line);
  if (!peer) return;

  const std::string conn = "in" + std::to_string(inbound_counter_.fetch_add(1, std::memory_order_relaxed));
  const ConnectionTable::Token token = connections_.add_open(conn, std::move(socket));
  report(InboundEvent{conn, *peer});
  pump(conn, token, reader);
}

void Lan::connect(const std::string& conn, const std::string& peer_id) {
  const ConnectionTable::Token token = connections_.add_connecting(conn);
  try {
    outbound_threads_.spawn([this, conn, token, peer_id] { run_outbound(conn, token, peer_id); });
  } catch (const std::system_error&) {
    if (connections_.release(conn, token) == ConnectionTable::Release::Removed) report(ClosedEvent{conn});
  }
}

void Lan::run_outbound(const std::string& conn, ConnectionTable::Token token, const std::string& peer_id) {
  const PeerAddresses target = known_.addresses_of(peer_id);
  std::optional<TcpSocket> socket;
  for (const std::string& address : target.addresses) {
    if (stopping_) return;
    socket = connect_tcp(address, target.port, options_.connect_timeout, stop_);
    if (socket) break;
  }
  std::optional<TcpSocket> reading;
  if (socket) {
    socket->set_no_delay();
    reading = socket->duplicate();
  }
  if (!reading) {
    // Only a connection that still owns its id reports; one the page closed or
    // replaced meanwhile ends quietly.
    if (connections_.release(conn, token) == ConnectionTable::Release::Removed) report(ClosedEvent{conn});
    return;
  }
  SocketLineReader reader(std::move(*reading), options_.max_line_bytes, stop_);
  if (!connections_.open_outbound(conn, token, std::move(*socket), hello_line(identity_.id))) return;
  pump(conn, token, reader);
}

void Lan::pump(const std::string& conn, ConnectionTable::Token token, SocketLineReader& reader) {
  std::string line;
  while (reader.next(line) == SocketLineReader::Result::Line)
    if (!line.empty()) report(LineEvent{conn, line});
  // A newer connection under the same id must not hear of this one's end.
  if (connections_.release(conn, token) != ConnectionTable::Release::Replaced) report(ClosedEvent{conn});
}

void Lan::send(const std::string& conn, std::string_view line) {
  // Open connections report their end from their reading loop; one still
  // opening has none yet.
  if (connections_.send(conn, frame_line(line)) == ConnectionTable::Sent::GaveUpOpening)
    report(ClosedEvent{conn});
}

void Lan::close(const std::string& conn) { connections_.close(conn); }

}  // namespace quon

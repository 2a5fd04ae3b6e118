#include "lan/avahi_mdns.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-glib/glib-watch.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

namespace quon {
namespace {

std::string full_service_name(const char* name, const char* type, const char* domain) {
  char joined[AVAHI_DOMAIN_NAME_MAX];
  if (avahi_service_name_join(joined, sizeof joined, name, type, domain) < 0) return {};
  return std::string(joined) + ".";
}

std::map<std::string, std::string> txt_properties(AvahiStringList* list) {
  std::map<std::string, std::string> properties;
  for (; list; list = avahi_string_list_get_next(list)) {
    char* key = nullptr;
    char* value = nullptr;
    size_t size = 0;
    if (avahi_string_list_get_pair(list, &key, &value, &size) < 0) continue;
    properties.try_emplace(key, value ? std::string(value, size) : std::string());
    avahi_free(key);
    avahi_free(value);
  }
  return properties;
}

class AvahiMdns final : public Mdns {
 public:
  AvahiMdns(MdnsAdvertisement advertisement, MdnsBrowseHandlers handlers)
      : advertisement_(std::move(advertisement)),
        handlers_(std::move(handlers)),
        context_(g_main_context_new()),
        loop_(g_main_loop_new(context_, FALSE)) {}

  ~AvahiMdns() override {
    g_main_context_invoke(context_, &AvahiMdns::quit_loop, loop_);
    if (thread_.joinable()) thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // Returns once the daemon has the registration and the browse, or throws.
  void start() {
    std::future<void> outcome = started_.get_future();
    thread_ = std::thread([this] { run(); });
    outcome.get();
  }

 private:
  // One place on the discovery thread where a browse instance was seen.
  struct Sighting {
    AvahiServiceResolver* resolver = nullptr;
    std::optional<std::string> address;
    std::uint16_t port = 0;
    std::map<std::string, std::string> txt;
  };
  using SightingKey = std::pair<AvahiIfIndex, AvahiProtocol>;

  static gboolean quit_loop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }

  void run() {
    g_main_context_push_thread_default(context_);
    try {
      set_up();
      started_.set_value();
      g_main_loop_run(loop_);
    } catch (const std::runtime_error&) {
      started_.set_exception(std::current_exception());
    }
    tear_down();
    g_main_context_pop_thread_default(context_);
  }

  void set_up() {
    poll_ = avahi_glib_poll_new(context_, G_PRIORITY_DEFAULT);
    int error = 0;
    starting_ = true;
    client_ = avahi_client_new(avahi_glib_poll_get(poll_), AvahiClientFlags(0), &AvahiMdns::on_client, this,
                               &error);
    starting_ = false;
    if (!client_)
      throw std::runtime_error(std::string("mDNS is not available (avahi-daemon): ") + avahi_strerror(error));
    if (start_error_) throw std::runtime_error(*start_error_);
    browser_ =
        avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, kQuonServiceType,
                                  kQuonServiceDomain, AvahiLookupFlags(0), &AvahiMdns::on_browse, this);
    if (!browser_)
      throw std::runtime_error(std::string("mDNS browse failed: ") +
                               avahi_strerror(avahi_client_errno(client_)));
  }

  void tear_down() {
    // Freeing the client frees its group, browser and resolvers and withdraws the registration.
    sightings_.clear();
    if (client_) avahi_client_free(client_);
    client_ = nullptr;
    if (poll_) avahi_glib_poll_free(poll_);
    poll_ = nullptr;
  }

  // A failure while starting makes the start fail; a later one (after the
  // daemon's host name changed) can only be logged.
  void fail(const std::string& text) {
    if (starting_)
      start_error_ = text;
    else
      std::fprintf(stderr, "quon: %s\n", text.c_str());
  }

  void register_service(AvahiClient* client) {
    if (!group_) group_ = avahi_entry_group_new(client, &AvahiMdns::on_group, this);
    if (!group_)
      return fail(std::string("mDNS registration failed: ") + avahi_strerror(avahi_client_errno(client)));
    if (!avahi_entry_group_is_empty(group_)) return;

    AvahiStringList* txt = nullptr;
    for (const auto& [key, value] : advertisement_.txt)
      txt = avahi_string_list_add_pair(txt, key.c_str(), value.c_str());
    // No host given: the daemon's own host name, whose addresses it keeps current.
    int result = avahi_entry_group_add_service_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                      AvahiPublishFlags(0),
                                                      advertisement_.instance_name.c_str(), kQuonServiceType,
                                                      kQuonServiceDomain, nullptr, advertisement_.port, txt);
    avahi_string_list_free(txt);
    if (result >= 0) result = avahi_entry_group_commit(group_);
    if (result < 0) fail(std::string("mDNS registration failed: ") + avahi_strerror(result));
  }

  static void on_client(AvahiClient* client, AvahiClientState state, void* self_pointer) {
    auto* self = static_cast<AvahiMdns*>(self_pointer);
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        self->register_service(client);
        break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        // The daemon is (re)establishing its host name; our records follow once it runs.
        if (self->group_) avahi_entry_group_reset(self->group_);
        break;
      case AVAHI_CLIENT_FAILURE:
        self->fail(std::string("mDNS stopped: ") + avahi_strerror(avahi_client_errno(client)));
        g_main_loop_quit(self->loop_);
        break;
      case AVAHI_CLIENT_CONNECTING:
        break;
    }
  }

  static void on_group(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self_pointer) {
    auto* self = static_cast<AvahiMdns*>(self_pointer);
    if (state == AVAHI_ENTRY_GROUP_COLLISION)
      self->fail("mDNS registration failed: another service has the name " +
                 self->advertisement_.instance_name);
    else if (state == AVAHI_ENTRY_GROUP_FAILURE)
      self->fail(std::string("mDNS registration failed: ") +
                 avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
  }

  static void on_browse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                        AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                        AvahiLookupResultFlags, void* self_pointer) {
    auto* self = static_cast<AvahiMdns*>(self_pointer);
    switch (event) {
      case AVAHI_BROWSER_NEW:
        self->seen(interface, protocol, name, type, domain);
        break;
      case AVAHI_BROWSER_REMOVE:
        self->gone(interface, protocol, full_service_name(name, type, domain));
        break;
      case AVAHI_BROWSER_FAILURE:
        self->fail(std::string("mDNS browse stopped: ") + avahi_strerror(avahi_client_errno(self->client_)));
        g_main_loop_quit(self->loop_);
        break;
      case AVAHI_BROWSER_ALL_FOR_NOW:
      case AVAHI_BROWSER_CACHE_EXHAUSTED:
        break;
    }
  }

  void seen(AvahiIfIndex interface, AvahiProtocol protocol, const char* name, const char* type,
            const char* domain) {
    Sighting& sighting = sightings_[full_service_name(name, type, domain)][{interface, protocol}];
    if (sighting.resolver) return;
    // The resolver stays for as long as the instance is there and reports changes too.
    sighting.resolver =
        avahi_service_resolver_new(client_, interface, protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
                                   AvahiLookupFlags(0), &AvahiMdns::on_resolve, this);
  }

  void gone(AvahiIfIndex interface, AvahiProtocol protocol, const std::string& full_name) {
    const auto service = sightings_.find(full_name);
    if (service != sightings_.end()) {
      const auto sighting = service->second.find({interface, protocol});
      if (sighting != service->second.end()) {
        if (sighting->second.resolver) avahi_service_resolver_free(sighting->second.resolver);
        service->second.erase(sighting);
      }
      // Still seen elsewhere (another interface or protocol): only its addresses shrink.
      if (!service->second.empty()) {
        const auto resolved =
            std::find_if(service->second.begin(), service->second.end(),
                         [](const auto& entry) { return entry.second.address.has_value(); });
        if (resolved != service->second.end()) report_resolved(full_name, resolved->second);
        return;
      }
      sightings_.erase(service);
    }
    handlers_.removed(full_name);
  }

  static void on_resolve(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiResolverEvent event, const char* name, const char* type, const char* domain,
                         const char*, const AvahiAddress* address, uint16_t port, AvahiStringList* txt,
                         AvahiLookupResultFlags, void* self_pointer) {
    if (event != AVAHI_RESOLVER_FOUND) return;  // a failed resolve just leaves the instance unresolved
    auto* self = static_cast<AvahiMdns*>(self_pointer);
    const std::string full_name = full_service_name(name, type, domain);
    const auto service = self->sightings_.find(full_name);
    if (service == self->sightings_.end()) return;
    const auto sighting = service->second.find({interface, protocol});
    if (sighting == service->second.end()) return;

    char text[AVAHI_ADDRESS_STR_MAX];
    sighting->second.address = avahi_address_snprint(text, sizeof text, address);
    sighting->second.port = port;
    sighting->second.txt = txt_properties(txt);
    self->report_resolved(full_name, sighting->second);
  }

  // Reports the instance with the addresses of every place it was resolved at.
  void report_resolved(const std::string& full_name, const Sighting& latest) {
    ResolvedService service{full_name, {}, latest.port, latest.txt};
    for (const auto& [key, sighting] : sightings_[full_name]) {
      if (!sighting.address) continue;
      if (std::find(service.addresses.begin(), service.addresses.end(), *sighting.address) ==
          service.addresses.end())
        service.addresses.push_back(*sighting.address);
    }
    handlers_.resolved(service);
  }

  const MdnsAdvertisement advertisement_;
  const MdnsBrowseHandlers handlers_;
  GMainContext* const context_;
  GMainLoop* const loop_;
  std::promise<void> started_;  // a member: the thread may still be inside set_value when start() returns
  std::thread thread_;

  // Owned by the discovery thread.
  AvahiGLibPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  AvahiEntryGroup* group_ = nullptr;
  AvahiServiceBrowser* browser_ = nullptr;
  bool starting_ = false;
  std::optional<std::string> start_error_;
  std::map<std::string, std::map<SightingKey, Sighting>> sightings_;
};

}  // namespace

std::unique_ptr<Mdns> start_avahi_mdns(const MdnsAdvertisement& advertisement, MdnsBrowseHandlers handlers) {
  if (std::optional<std::string> problem = txt_problem(advertisement)) throw std::runtime_error(*problem);
  auto mdns = std::make_unique<AvahiMdns>(advertisement, std::move(handlers));
  mdns->start();
  return mdns;
}

}  // namespace quon

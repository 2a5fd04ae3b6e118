#pragma once

#include <memory>

#include "lan/mdns.h"

namespace quon {

// mDNS through the system's avahi-daemon (libavahi-client over D-Bus). All Avahi
// objects live on one thread running its own GLib main context: it is the LAN
// service's discovery thread, and it keeps mDNS work off the UI thread's loop.
// Throws std::runtime_error when the daemon cannot be reached or refuses the
// registration.
std::unique_ptr<Mdns> start_avahi_mdns(const MdnsAdvertisement& advertisement, MdnsBrowseHandlers handlers);

}  // namespace quon

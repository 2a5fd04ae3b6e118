#include "fake_mdns.h"

#include <stdexcept>

namespace quon::testing {

class FakeMdnsNetwork::Handle final : public Mdns {
 public:
  Handle(FakeMdnsNetwork& network, int member) : network_(network), member_(member) {}
  ~Handle() override {
    std::lock_guard lock(network_.mutex_);
    const std::string full_name = network_.members_.at(member_).service.full_name;
    network_.members_.erase(member_);
    for (auto& [id, other] : network_.members_) other.handlers.removed(full_name);
  }

 private:
  FakeMdnsNetwork& network_;
  int member_;
};

std::string FakeMdnsNetwork::full_name_of(const std::string& instance_name) {
  return instance_name + "." + kQuonServiceType + "." + kQuonServiceDomain + ".";
}

MdnsStarter FakeMdnsNetwork::starter(std::string address) {
  return [this, address](const MdnsAdvertisement& advertisement,
                         MdnsBrowseHandlers handlers) -> std::unique_ptr<Mdns> {
    if (std::optional<std::string> problem = txt_problem(advertisement)) throw std::runtime_error(*problem);
    std::lock_guard lock(mutex_);
    ResolvedService service{full_name_of(advertisement.instance_name), {address}, advertisement.port, {}};
    for (const auto& [key, value] : advertisement.txt) service.txt.emplace(key, value);
    const int member = next_member_++;
    ++registrations_;
    for (auto& [id, other] : members_) other.handlers.resolved(service);
    members_.emplace(member, Member{service, handlers});
    for (auto& [id, present] : members_) handlers.resolved(present.service);
    return std::make_unique<Handle>(*this, member);
  };
}

MdnsStarter FakeMdnsNetwork::failing(std::string text) {
  return [text](const MdnsAdvertisement&, MdnsBrowseHandlers) -> std::unique_ptr<Mdns> {
    throw std::runtime_error(text);
  };
}

void FakeMdnsNetwork::announce(const ResolvedService& service) {
  std::lock_guard lock(mutex_);
  for (auto& [id, member] : members_) member.handlers.resolved(service);
}

void FakeMdnsNetwork::withdraw(const std::string& full_name) {
  std::lock_guard lock(mutex_);
  for (auto& [id, member] : members_) member.handlers.removed(full_name);
}

int FakeMdnsNetwork::registrations() const {
  std::lock_guard lock(mutex_);
  return registrations_;
}

}  // namespace quon::testing

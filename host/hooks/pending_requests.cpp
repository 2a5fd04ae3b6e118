#include "hooks/pending_requests.h"

#include <algorithm>

namespace quon {

bool RequestBuffer::append(std::string_view bytes) {
  if (complete_) return true;
  // The blank line may straddle two reads, so look back a little before the new bytes.
  const std::size_t search_from = bytes_.size() >= 2 ? bytes_.size() - 2 : 0;
  bytes_.append(bytes.substr(0, room()));
  const std::string_view text = std::string_view(bytes_).substr(search_from);
  complete_ =
      bytes_.size() == kMaxRequestBytes || text.find("\n\n") != text.npos || text.find("\n\r\n") != text.npos;
  return complete_;
}

std::optional<PendingRequests::Pending> PendingRequests::open(int id, Clock::time_point now) {
  std::optional<Pending> evicted;
  if (!open_.empty() && open_.size() >= limits_.max_open) {
    evicted = std::move(open_.front());
    open_.erase(open_.begin());
  }
  open_.push_back({id, now + limits_.read_time, {}});
  return evicted;
}

RequestBuffer* PendingRequests::find(int id) {
  auto found = std::find_if(open_.begin(), open_.end(), [id](const Pending& p) { return p.id == id; });
  return found == open_.end() ? nullptr : &found->request;
}

std::optional<PendingRequests::Pending> PendingRequests::take(int id) {
  auto found = std::find_if(open_.begin(), open_.end(), [id](const Pending& p) { return p.id == id; });
  if (found == open_.end()) return std::nullopt;
  Pending taken = std::move(*found);
  open_.erase(found);
  return taken;
}

std::vector<PendingRequests::Pending> PendingRequests::take_expired(Clock::time_point now) {
  auto first_alive =
      std::find_if(open_.begin(), open_.end(), [now](const Pending& p) { return p.deadline > now; });
  std::vector<Pending> expired(std::make_move_iterator(open_.begin()), std::make_move_iterator(first_alive));
  open_.erase(open_.begin(), first_alive);
  return expired;
}

std::optional<PendingRequests::Clock::time_point> PendingRequests::next_deadline() const {
  if (open_.empty()) return std::nullopt;
  return open_.front().deadline;
}

}  // namespace quon

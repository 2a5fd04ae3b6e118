#include "lan/send_queue.h"

#include <algorithm>

namespace quon {

void SendQueue::note_waiting(Clock::time_point now) {
  // The stall clock starts when bytes begin to wait, not at some older write.
  if (chunks_.empty()) last_progress_ = now;
}

bool SendQueue::push(std::string_view bytes, Clock::time_point now) {
  if (bytes.empty()) return true;
  if (bytes.size() > max_bytes_ - std::min(bytes_, max_bytes_)) return false;
  note_waiting(now);
  chunks_.emplace_back(bytes);
  bytes_ += bytes.size();
  return true;
}

void SendQueue::push_front(std::string_view bytes, Clock::time_point now) {
  last_progress_ = now;
  if (bytes.empty()) return;
  chunks_.emplace_front(bytes);
  bytes_ += bytes.size();
}

std::string_view SendQueue::front() const {
  if (chunks_.empty()) return {};
  return std::string_view(chunks_.front()).substr(front_written_);
}

void SendQueue::consume(std::size_t count, Clock::time_point now) {
  if (count == 0) return;
  last_progress_ = now;
  bytes_ -= count;
  front_written_ += count;
  if (front_written_ == chunks_.front().size()) {
    chunks_.pop_front();
    front_written_ = 0;
  }
}

bool SendQueue::stalled(Clock::time_point now, Clock::duration limit) const {
  return !chunks_.empty() && now - last_progress_ >= limit;
}

std::optional<SendQueue::Clock::time_point> SendQueue::stall_deadline(Clock::duration limit) const {
  if (chunks_.empty()) return std::nullopt;
  return last_progress_ + limit;
}

}  // namespace quon

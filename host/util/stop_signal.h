#pragma once

namespace quon {

// A one-way latch that wakes every poll watching its descriptor, so that a
// thread blocked on sockets can be told to end.
class StopSignal {
 public:
  // Throws std::runtime_error when no event descriptor can be made.
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  void raise();
  // Readable once raised.
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace quon

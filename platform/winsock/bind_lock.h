// A socket number held on this machine's node: a lock file in the machine
// root, so that every process of the root sees the binding and a killed
// process gives it up at once.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/winsock/ipx_frame.h"

namespace platform::ipx {

class BindLock {
 public:
  // Null when another holder has it (or the lock file cannot be made).
  static std::unique_ptr<BindLock> TryTake(const Node& node, std::uint16_t socket);
  ~BindLock();
  BindLock(const BindLock&) = delete;
  BindLock& operator=(const BindLock&) = delete;

 private:
  explicit BindLock(int descriptor) : descriptor_(descriptor) {}
  int descriptor_;
};

}  // namespace platform::ipx

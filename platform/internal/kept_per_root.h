// A path worked out from the machine root once and kept while the root stays
// the same: joining a path anew costs more than most of the looks it serves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>

#include "platform/machine_root.h"

namespace platform::internal {

class PathKeptPerRoot {
 public:
  using Maker = std::filesystem::path (*)();
  explicit PathKeptPerRoot(Maker make) : make_(make) {}
  PathKeptPerRoot(const PathKeptPerRoot&) = delete;
  PathKeptPerRoot& operator=(const PathKeptPerRoot&) = delete;

  std::filesystem::path Get() {
    const std::uint64_t now = MachineRootGeneration();
    {
      std::lock_guard guard(lock_);
      if (generation_ == now && !kept_.empty()) return kept_;
    }
    std::filesystem::path made = make_();
    std::lock_guard guard(lock_);
    kept_ = made;
    generation_ = now;
    return made;
  }

 private:
  Maker make_;
  std::mutex lock_;
  std::uint64_t generation_ = 0;
  std::filesystem::path kept_;
};

}  // namespace platform::internal

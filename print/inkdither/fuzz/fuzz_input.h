// Splits a fuzz input into small numbers and length-prefixed chunks, so one
// input can carry parameters and several resources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <tuple>
#include <vector>

#include "platform/memory.h"
#include "testdriver/driver.h"

namespace inkdither::fuzzing {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  int pick(int count) { return byte() % count; }
  int range(int low, int high) { return low + static_cast<int>(word() % static_cast<unsigned>(high - low + 1)); }
  std::uint16_t word() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
  // The next chunk: a 16-bit length, then that many bytes (cut at the end).
  std::vector<std::uint8_t> chunk() {
    std::size_t n = word();
    if (n > size_ - pos_) n = size_ - pos_;
    std::vector<std::uint8_t> out(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return out;
  }
  std::vector<std::uint8_t> rest() {
    std::vector<std::uint8_t> out(data_ + pos_, data_ + size_);
    pos_ = size_;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A standard set-up, built once per process: building its resources takes far
// longer than a run of the library. Build it before a LeakCheck starts.
inline const testdriver::Configuration& StandardSetUp(KernelId kernel, const testdriver::StandardOptions& o) {
  static std::map<std::tuple<int, int, bool, int, int, int, int>, testdriver::Configuration> built;
  const auto key = std::make_tuple(static_cast<int>(kernel), o.width, o.pair_mode, o.matrix_side, o.extra_kind,
                                   static_cast<int>(o.model_code), o.lut_nodes);
  auto it = built.find(key);
  if (it == built.end()) it = built.emplace(key, testdriver::StandardConfiguration(kernel, o)).first;
  return it->second;
}

// Aborts when a run leaves movable blocks behind.
class LeakCheck {
 public:
  LeakCheck() : before_(platform::LiveAllocationCount()) {}
  ~LeakCheck() {
    if (platform::LiveAllocationCount() != before_) std::abort();
  }

 private:
  std::size_t before_;
};

}  // namespace inkdither::fuzzing

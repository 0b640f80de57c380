// Reads a fuzz input as a stream of small numbers and byte runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/memory.h"

namespace replaycore::photo::fuzzing {

class FuzzBytes {
 public:
  FuzzBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  int pick(int count) { return byte() % count; }
  int pick_wide(int count) { return static_cast<int>((byte() | (byte() << 8)) % count); }
  std::int32_t word32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byte()) << (8 * i);
    return static_cast<std::int32_t>(v);
  }
  // Mostly one of the given values, sometimes any 32-bit value.
  std::int32_t one_of(std::initializer_list<std::int32_t> values) {
    int choice = pick(static_cast<int>(values.size()) + 1);
    if (choice == static_cast<int>(values.size())) return word32();
    return *(values.begin() + choice);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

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

}  // namespace replaycore::photo::fuzzing

// A change counter that every process of a machine root shares through a
// small file beside a store, so that a reader can keep what it read for as
// long as nobody wrote, at the price of one memory load instead of a read
// transaction.
//
// Writers bump it around each write: to an odd number before the write
// begins, to the next even number once it has ended (when no other writer
// began meanwhile; the counter only grows). What a reader read while the
// counter held an even value stays true while the counter still holds that
// value. An odd value keeps nothing: a writer killed mid-way can only make
// readers slower until the next write, never stale.
#pragma once

#include <cstdint>
#include <filesystem>

namespace platform::internal {

class ChangeCounter {
 public:
  // Maps `file` (made when missing). Without it the counter reads as odd, so
  // nothing is ever kept.
  explicit ChangeCounter(const std::filesystem::path& file);
  ~ChangeCounter();
  ChangeCounter(const ChangeCounter&) = delete;
  ChangeCounter& operator=(const ChangeCounter&) = delete;

  // False when the file could not be mapped.
  bool valid() const { return counter_ != nullptr; }
  std::uint64_t Current() const;
  static bool Settled(std::uint64_t value) { return (value & 1) == 0; }

  // Called with the process's own writes serialised (the store's lock held).
  // BeginWrite returns the value it replaced and EndWrite the value it set:
  // a write that began on an even value V and ended by setting V + 2 was the
  // only change between them.
  std::uint64_t BeginWrite();
  std::uint64_t EndWrite();

  // Bumps around one write.
  class Writing {
   public:
    explicit Writing(ChangeCounter& counter) : counter_(counter) { counter_.BeginWrite(); }
    ~Writing() { counter_.EndWrite(); }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;

   private:
    ChangeCounter& counter_;
  };

 private:
  std::uint64_t* counter_ = nullptr;
  std::uint64_t mark_ = 0;  // the value this process's running write set
};

}  // namespace platform::internal

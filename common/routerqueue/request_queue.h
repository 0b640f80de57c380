// One of the router's ring queues: QueueMax 64-byte slots in the mapping
// "%08x" + "KLRRRequestQueueMemory", then the read index, the write index and
// the empty flag (1: nothing queued), with its manual-reset event (signalled
// while entries wait) and its mutex. Queue 0 takes requests, queue 1 carries
// registration answers, and every client reads replies from its own.
//
// The mapping is open to every process, so a header with an index past the
// last slot or an empty flag other than 0 or 1 makes the call fail instead of
// being used.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/routerqueue/common_memory.h"
#include "common/routerqueue/queue_entry.h"
#include "platform/framework/sync_objects.h"

namespace wardex {

inline constexpr DWORD kQueueHeaderSize = 20;

// Held by a client while it registers: it puts its request into queue 0 and
// takes the router's answer from queue 1.
inline constexpr char kRegistrationMutexName[] = "INITILAIZEMUTEXKLAPI";

// "%08x" of the queue number + the suffix.
std::string QueueObjectName(DWORD queue_number, const char* suffix);

class RequestQueue {
 public:
  // Slot count from the router's "QueueMax" (clamped as the router does).
  explicit RequestQueue(DWORD queue_number);
  RequestQueue(DWORD queue_number, DWORD slots);
  RequestQueue(const RequestQueue&) = delete;
  RequestQueue& operator=(const RequestQueue&) = delete;

  bool valid() const { return memory_->valid(); }
  DWORD slots() const { return slots_; }
  const CommonMemory& memory() const { return *memory_; }

  // The new write index, or -1 when the queue is full (its event is then
  // signalled so that the reader drains it), not valid, or its header is bad.
  std::int32_t SetQueueData(const QueueEntry& entry);
  // Waits for the queue's event, up to the time or until stop (when given) is
  // signalled; the new read index, or -1 when nothing was taken.
  std::int32_t GetQueueData(QueueEntry& entry, DWORD timeout_ms = INFINITE, HANDLE stop = nullptr);
  // Wakes a waiting GetQueueData, which takes nothing when the queue is empty.
  void Wake() { event_.SetEvent(); }

 private:
  struct Header {
    DWORD read;
    DWORD write;
    DWORD empty;
  };
  bool ReadHeader(std::span<std::uint8_t> bytes, Header& header) const;

  DWORD slots_;
  std::string event_name_;
  std::string mutex_name_;
  CEvent event_;
  CMutex mutex_;
  std::unique_ptr<CommonMemory> memory_;
};

}  // namespace wardex

/*
 * Passes fixed-size entries between processes through a ring in shared memory. SetQueueData copies
 * an entry to the write index and signals the event; GetQueueData waits for that event, takes the
 * entry at the read index and resets the event once the ring is empty. Both take the queue mutex
 * first and the memory's guard second, and check the shared header before using its indexes.
 */
#include "common/routerqueue/request_queue.h"

#include <cstdio>
#include <cstring>

#include "common/opensecurity/opensecurity.h"
#include "common/stacklayout/stacklayout.h"
#include "platform/byte_order.h"
#include "platform/errors.h"
#include "platform/sync.h"

namespace wardex {

std::string QueueObjectName(DWORD queue_number, const char* suffix) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%08x", queue_number);
  return std::string(prefix) + suffix;
}

RequestQueue::RequestQueue(DWORD queue_number) : RequestQueue(queue_number, stacklayout::ReadQueueSizes().queue_max) {}

RequestQueue::RequestQueue(DWORD queue_number, DWORD slots)
    : slots_(slots),
      event_name_(QueueObjectName(queue_number, "KLRRRequestQueueEvent")),
      mutex_name_(QueueObjectName(queue_number, "KLRRRequestQueueMutex")),
      event_(FALSE, TRUE, event_name_.c_str(), OpenSecurityAttributes().Get()),
      mutex_(FALSE, mutex_name_.c_str(), OpenSecurityAttributes().Get()) {
  // The creator sets up the header under the queue mutex, so that no other
  // side sees a fresh mapping before its empty flag is set.
  CSingleLock hold(&mutex_, TRUE);
  std::string mapping_name = QueueObjectName(queue_number, "KLRRRequestQueueMemory");
  // The header follows the slots: with 4 slots of 64 bytes it starts at 256, and the empty flag
  // lies at 264.
  memory_ = std::make_unique<CommonMemory>(slots_ * kQueueEntrySize + kQueueHeaderSize, mapping_name.c_str());
  if (memory_->valid() && memory_->creator()) {
    std::uint8_t empty[4];
    // The creator's block is all zero, so both indexes already stand at 0; without this flag,
    // equal indexes would read as a full ring.
    platform::store_le32(empty, 1);
    memory_->Write(empty, 4, slots_ * kQueueEntrySize + 8);
  }
}

bool RequestQueue::ReadHeader(std::span<std::uint8_t> bytes, Header& header) const {
  const std::uint8_t* at = bytes.data() + std::size_t{slots_} * kQueueEntrySize;
  header = {platform::load_le32(at), platform::load_le32(at + 4), platform::load_le32(at + 8)};
  return header.read < slots_ && header.write < slots_ && header.empty <= 1;
}

std::int32_t RequestQueue::SetQueueData(const QueueEntry& entry) {
  if (!valid() || !event_.m_hObject) return -1;
  CSingleLock hold(&mutex_, TRUE);
  CommonMemory::Locked locked(*memory_);
  std::span<std::uint8_t> bytes = locked.bytes();
  Header header;
  if (!ReadHeader(bytes, header)) return -1;
  // Equal indexes mean either full or empty, and the flag decides: 0 means the writer has caught
  // up with the reader, so another entry would overwrite an unread one.
  if (header.empty == 0 && header.write == header.read) {
    event_.SetEvent();
    return -1;
  }
  auto record = entry.ToBytes();
  std::memcpy(bytes.data() + std::size_t{header.write} * kQueueEntrySize, record.data(), kQueueEntrySize);
  // The index wraps at the end: with 4 slots, 3 is followed by 0.
  DWORD write = header.write + 1 == slots_ ? 0 : header.write + 1;
  std::uint8_t* at = bytes.data() + std::size_t{slots_} * kQueueEntrySize;
  platform::store_le32(at + 4, write);
  platform::store_le32(at + 8, 0);
  event_.SetEvent();
  return static_cast<std::int32_t>(write);
}

std::int32_t RequestQueue::GetQueueData(QueueEntry& entry, DWORD timeout_ms, HANDLE stop) {
  if (!valid() || !event_.m_hObject) return -1;
  HANDLE waits[2] = {event_.m_hObject, stop};
  DWORD woken = WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE, timeout_ms);
  // A timeout or a signalled stop ends here. When both handles are signalled the wait reports the
  // lower index, so a queued entry is taken before stop is heeded.
  if (woken != WAIT_OBJECT_0) return -1;
  CSingleLock hold(&mutex_, TRUE);
  CommonMemory::Locked locked(*memory_);
  std::span<std::uint8_t> bytes = locked.bytes();
  Header header;
  // A bad header is not read from; the event is reset so the reader waits for the next put instead of spinning.
  if (!ReadHeader(bytes, header) || header.empty == 1) {
    event_.ResetEvent();
    return -1;
  }
  std::uint8_t* slot = bytes.data() + std::size_t{header.read} * kQueueEntrySize;
  entry = QueueEntry::FromBytes(slot);
  std::memset(slot, 0, kQueueEntrySize);
  DWORD read = header.read + 1 == slots_ ? 0 : header.read + 1;
  std::uint8_t* at = bytes.data() + std::size_t{slots_} * kQueueEntrySize;
  platform::store_le32(at, read);
  // The reader has caught up, so the ring is now empty. Otherwise the manual-reset event stays
  // signalled and the next call takes another entry without waiting.
  if (read == header.write) {
    platform::store_le32(at + 8, 1);
    event_.ResetEvent();
  }
  return static_cast<std::int32_t>(read);
}

}  // namespace wardex

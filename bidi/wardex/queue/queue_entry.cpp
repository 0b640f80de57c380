/*
 * Converts queue entries to and from their fixed little-endian form and decides where their data
 * lives. Data up to kInlineDataSize sits in the entry itself; anything longer goes to a
 * DataBufferArea, and the entry keeps the number of its first block. data_length alone tells the
 * two cases apart, so SetData, GetData, DataFits and ReleaseData must all use the same limit.
 */
#include "queue/queue_entry.h"

#include <cstring>

#include "platform/byte_order.h"
#include "queue/data_buffer_area.h"
#include "queue/data_chain.h"

namespace wardex {

// Seven 4-byte fields fill offsets 0 to 27, the inline data follows at 28, and data_length sits at
// 60. FromBytes must use the same offsets.
std::array<std::uint8_t, kQueueEntrySize> QueueEntry::ToBytes() const {
  std::array<std::uint8_t, kQueueEntrySize> bytes{};
  std::uint8_t* p = bytes.data();
  platform::store_le32(p + 0, kind);
  platform::store_le32(p + 4, static_cast<DWORD>(value));
  platform::store_le32(p + 8, command);
  platform::store_le32(p + 12, channel);
  platform::store_le32(p + 16, cookie);
  platform::store_le32(p + 20, reserved);
  platform::store_le32(p + 24, static_cast<DWORD>(first_block));
  std::memcpy(p + 28, inline_data.data(), kInlineDataSize);
  platform::store_le32(p + 60, data_length);
  return bytes;
}

QueueEntry QueueEntry::FromBytes(const std::uint8_t* p) {
  QueueEntry entry;
  entry.kind = platform::load_le32(p + 0);
  entry.value = static_cast<std::int32_t>(platform::load_le32(p + 4));
  entry.command = platform::load_le32(p + 8);
  entry.channel = platform::load_le32(p + 12);
  entry.cookie = platform::load_le32(p + 16);
  entry.reserved = platform::load_le32(p + 20);
  entry.first_block = static_cast<std::int32_t>(platform::load_le32(p + 24));
  std::memcpy(entry.inline_data.data(), p + 28, kInlineDataSize);
  entry.data_length = platform::load_le32(p + 60);
  return entry;
}

BOOL QueueEntry::SetData(QueueEntry& entry, const void* data, DWORD length, DataBufferArea* area) {
  if (length <= kInlineDataSize) {
    if (length) std::memcpy(entry.inline_data.data(), data, length);
    entry.first_block = kNoDataBlock;
    entry.data_length = length;
    return TRUE;
  }
  // Without an area from the caller, a temporary one is made for this call alone.
  std::int32_t first = area ? area->Store(data, length) : DataBufferArea().Store(data, length);
  if (first < 0) {
    // A length of 0 makes the failed entry read as empty, whatever first_block still holds.
    entry.data_length = 0;
    return FALSE;
  }
  entry.first_block = first;
  entry.data_length = length;
  return TRUE;
}

BOOL QueueEntry::GetData(QueueEntry& entry, void* destination, DWORD* capacity, DataBufferArea* area) {
  if (*capacity < entry.data_length) {
    *capacity = entry.data_length;
    return FALSE;
  }
  if (entry.data_length <= kInlineDataSize) {
    if (entry.data_length) std::memcpy(destination, entry.inline_data.data(), entry.data_length);
    return TRUE;
  }
  // Load gets a copy, and *capacity changes only when more room is asked for. A FALSE with
  // *capacity unchanged therefore means the data could not be loaded.
  DWORD room = *capacity;
  DWORD copied = area ? area->Load(entry.first_block, destination, &room)
                      : DataBufferArea().Load(entry.first_block, destination, &room);
  if (copied == 0) {
    if (room > *capacity) *capacity = room;
    return FALSE;
  }
  return TRUE;
}

bool QueueEntry::DataFits(const QueueEntry& entry, DWORD area_blocks) {
  if (entry.data_length <= kInlineDataSize) return true;
  // The product is formed in 64 bits so that a large block count cannot wrap to a small size.
  return entry.first_block >= 0 && static_cast<DWORD>(entry.first_block) < area_blocks &&
         std::uint64_t{entry.data_length} <= std::uint64_t{area_blocks} * kBlockDataSize;
}

void QueueEntry::ReleaseData(const QueueEntry& entry, DataBufferArea* area) {
  if (entry.data_length <= kInlineDataSize || entry.first_block == kNoDataBlock) return;
  if (area) {
    area->Release(entry.first_block);
  } else {
    DataBufferArea().Release(entry.first_block);
  }
}

}  // namespace wardex

// The 64-byte record of the router's queues, and its data: 32 bytes or fewer
// travel inline, longer data as a chain in the data-buffer area, which the
// reader of the entry frees.
#pragma once

#include <array>
#include <cstdint>

#include "platform/win_types.h"

namespace wardex {

class DataBufferArea;

inline constexpr DWORD kQueueEntrySize = 64;
inline constexpr DWORD kInlineDataSize = 32;
inline constexpr std::int32_t kNoDataBlock = -1;

// Kinds the client and the router exchange.
inline constexpr DWORD kKindRegister = 1;
inline constexpr DWORD kKindUnregister = 2;
inline constexpr DWORD kKindRequest = 0x100;
inline constexpr DWORD kKindRequestReply = 0x101;
inline constexpr DWORD kKindSendReply = 162;  // QCMD_SENDREPLY

struct QueueEntry {
  DWORD kind = 0;
  // The client id (register answer, unregister, request) or the return value (reply).
  std::int32_t value = 0;
  DWORD command = 0;
  DWORD channel = 0;
  DWORD cookie = 0;
  DWORD reserved = 0;
  std::int32_t first_block = kNoDataBlock;
  std::array<std::uint8_t, kInlineDataSize> inline_data{};
  DWORD data_length = 0;

  // The record as the queue mapping holds it (little-endian), and back.
  std::array<std::uint8_t, kQueueEntrySize> ToBytes() const;
  static QueueEntry FromBytes(const std::uint8_t* bytes);

  // TRUE when the data was placed; when the area cannot take it the data
  // length becomes 0 and the result is FALSE. Without an area of the
  // caller's, the data-buffer area is opened for the one operation.
  static BOOL SetData(QueueEntry& entry, const void* data, DWORD length, DataBufferArea* area = nullptr);
  // TRUE after copying (a chain is then free); FALSE with capacity set to the
  // data length when the destination is smaller; FALSE with capacity kept
  // when the chain cannot be read.
  static BOOL GetData(QueueEntry& entry, void* destination, DWORD* capacity, DataBufferArea* area = nullptr);
  // Frees the entry's chain, when it has one.
  static void ReleaseData(const QueueEntry& entry, DataBufferArea* area = nullptr);
  // TRUE when the length and first block the entry claims lie inside what it
  // can carry: inline data of 32 bytes or fewer, or a chain that starts inside
  // an area of the given block count and is no longer than those blocks hold.
  // Queue entries come from a mapping any process may write, so a reader
  // checks this before it sizes anything by the entry's length.
  static bool DataFits(const QueueEntry& entry, DWORD area_blocks);
};

}  // namespace wardex

/*
 * Turns the raw bytes of a queue entry into a request with its data, and a request into a line of
 * log text. Short data sits in the entry itself; longer data is gathered from a chain of blocks in
 * the area. When the chain cannot be read as claimed, data_ok turns false and the log line says
 * so.
 */
#include "request_reader.h"

#include <cstdio>
#include <cstring>

#include "common/routerqueue/data_chain.h"

namespace klrr {

RouterRequest ReadRequest(const std::uint8_t* slot, std::span<std::uint8_t> area, DWORD blocks) {
  RouterRequest request;
  request.entry = wardex::QueueEntry::FromBytes(slot);
  DWORD length = request.entry.data_length;
  if (request.entry.kind != wardex::kKindRequest || length == 0) return request;
  if (length <= wardex::kInlineDataSize) {
    request.data.assign(request.entry.inline_data.begin(), request.entry.inline_data.begin() + length);
    return request;
  }
  // Never more than the area can hold, whatever the entry claims.
  if (static_cast<std::uint64_t>(length) > std::uint64_t{blocks} * wardex::kBlockDataSize) {
    // The 64-bit product above cannot wrap, and refusing here keeps a false length from sizing the
    // buffer.
    request.data_ok = false;
    wardex::ReleaseChain(area, blocks, request.entry.first_block);
    return request;
  }
  request.data.resize(length);
  // Goes in as the buffer's size and is read again after the call to tell why the copy fell short.
  DWORD capacity = length;
  DWORD copied = wardex::LoadChain(area, blocks, request.entry.first_block, request.data.data(), &capacity);
  if (copied != length) {
    // A chain whose total differs from the entry's length is released unread.
    if (copied == 0 && capacity > length) wardex::ReleaseChain(area, blocks, request.entry.first_block);
    request.data.clear();
    request.data_ok = false;
  }
  return request;
}

std::string RequestLogLine(const RouterRequest& request, bool with_data) {
  char head[160];
  // Five numbers of at most 11 characters and 41 of labels make 96 at most, so head is never cut.
  std::snprintf(head, sizeof head, "client=%d command=%u channel=%u cookie=%u length=%u", request.entry.value,
                request.entry.command, request.entry.channel, request.entry.cookie, request.entry.data_length);
  std::string line = head;
  if (!request.data_ok) line += " data=unreadable";
  else if (with_data) {
    static const char kDigits[] = "0123456789abcdef";
    line += " data=";
    for (std::uint8_t byte : request.data) {
      // High half first: 0x3a becomes "3a".
      line += kDigits[byte >> 4];
      line += kDigits[byte & 15];
    }
  }
  return line;
}

}  // namespace klrr

/*
 * Moves watermark entries between a data file and a memory block. Reading takes two counts from
 * the header, limits their sum by the size of the file, and fills one zeroed block with that many
 * 810-byte entries. Writing first reads the old header from the same file, adjusts its two counts,
 * then overwrites the file in place and cuts it off behind the last entry. OpenWatermarkFile holds
 * the handle for both and closes it on each way out.
 */
#include "watermark/watermark_file.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/handle_table.h"
#include "platform/last_error.h"
#include "platform/memory.h"

namespace peekview {
namespace {

using WatermarkHeader = std::array<std::uint8_t, kWatermarkFileHeaderBytes>;
// Transfers are split because a single ReadFile or WriteFile takes a 32-bit length, while a table
// of up to INT_MAX entries can exceed it.
constexpr DWORD kLargestTransfer = 1u << 30;

class OpenWatermarkFile {
 public:
  OpenWatermarkFile(const char* path, DWORD access, DWORD share)
      : handle_(CreateFileA(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~OpenWatermarkFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  OpenWatermarkFile(const OpenWatermarkFile&) = delete;
  OpenWatermarkFile& operator=(const OpenWatermarkFile&) = delete;

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Handle() const { return handle_; }

  // Reads up to bytes bytes; what the file does not hold stays as it is.
  bool ReadUpTo(std::uint8_t* out, std::uint64_t bytes) {
    while (bytes > 0) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::uint64_t>(bytes, kLargestTransfer));
      DWORD got = 0;
      if (!ReadFile(handle_, out, chunk, &got, nullptr)) return false;
      // Zero bytes without an error is the end of the file, which counts as success: the rest of
      // the buffer keeps its contents, here the zeros the callers put there.
      if (got == 0) return true;
      out += got;
      bytes -= got;
    }
    return true;
  }
  bool WriteAll(const std::uint8_t* data, std::uint64_t bytes) {
    while (bytes > 0) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::uint64_t>(bytes, kLargestTransfer));
      DWORD written = 0;
      if (!WriteFile(handle_, data, chunk, &written, nullptr) || written != chunk) return false;
      data += written;
      bytes -= written;
    }
    return true;
  }
  bool Size(std::uint64_t& size) const {
    DWORD high = 0;
    SetLastError(ERROR_SUCCESS);
    const DWORD low = GetFileSize(handle_, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return false;
    size = (static_cast<std::uint64_t>(high) << 32) | low;
    return true;
  }

 private:
  HANDLE handle_;
};

}  // namespace

void FreeGlobalBlock::operator()(void* block) const {
  if (block != nullptr) GlobalFree(block);
}

WatermarkFileResult ReadWatermarkFile(const char* path, WatermarkTable& table) {
  table = WatermarkTable{};
  OpenWatermarkFile file(path, GENERIC_READ, FILE_SHARE_READ);
  if (!file.IsOpen()) return WatermarkFileResult::kCannotOpen;
  std::uint64_t file_size = 0;
  WatermarkHeader header{};  // a short header reads as zeros
  if (!file.Size(file_size) || !file.ReadUpTo(header.data(), header.size())) return WatermarkFileResult::kFailed;
  platform::ByteReader reader(header.data(), header.size());
  reader.seek(6);
  const std::uint64_t first = reader.u32();
  const std::uint64_t second = reader.u32();
  const DWORD header_value = reader.u32();
  // A count larger than the file is forged or damaged: the table stops at the
  // file's last, possibly partial, entry.
  const std::uint64_t stored = file_size > kWatermarkFileHeaderBytes
                                   ? (file_size - kWatermarkFileHeaderBytes + kWatermarkEntryBytes - 1) /
                                         kWatermarkEntryBytes
                                   : 0;
  // In a file of 829 bytes, 811 lie behind the header, which rounds up to two entries; counts of 3
  // and 2 in the header then give min(5, 2) = 2. INT_MAX keeps the result within the table's int.
  const std::uint64_t count = std::min({first + second, stored, static_cast<std::uint64_t>(INT_MAX)});
  table.header_value = header_value;
  if (count == 0) return WatermarkFileResult::kDone;
  const std::uint64_t bytes = count * kWatermarkEntryBytes;
  std::unique_ptr<void, FreeGlobalBlock> block(GlobalAlloc(GPTR, static_cast<SIZE_T>(bytes)));
  if (!block) return WatermarkFileResult::kFailed;
  if (!file.ReadUpTo(static_cast<std::uint8_t*>(block.get()), bytes)) return WatermarkFileResult::kFailed;
  // Handed over only after a good read, so on failure the block is freed here and the table has no
  // entries.
  table.block = std::move(block);
  table.count = static_cast<int>(count);
  return WatermarkFileResult::kDone;
}

// With a first count of 3, five entries give 3 and 2, while two entries give 2 and 0. A negative
// count is taken as 0.
WatermarkHeader RewrittenWatermarkHeader(const WatermarkHeader& read, int count) {
  WatermarkHeader header = read;
  const std::uint32_t total = count > 0 ? static_cast<std::uint32_t>(count) : 0;
  platform::ByteReader reader(read.data(), read.size());
  reader.seek(6);
  std::uint32_t first = reader.u32();
  std::uint32_t second = 0;
  if (total < first) {
    first = total;
  } else {
    second = total - first;
  }
  platform::ByteWriter writer;
  writer.u32(first);
  writer.u32(second);
  std::memcpy(header.data() + 6, writer.data().data(), 8);
  return header;
}

WatermarkFileResult WriteWatermarkFile(const char* path, const std::uint8_t* table, int count) {
  WatermarkHeader read{};
  {
    // The inner scope closes this handle before the file is opened again with no sharing; while it
    // was open, that second open would fail.
    OpenWatermarkFile file(path, GENERIC_READ, FILE_SHARE_READ);
    if (!file.IsOpen() || !file.ReadUpTo(read.data(), read.size())) return WatermarkFileResult::kFailed;
  }
  OpenWatermarkFile file(path, GENERIC_WRITE, 0);
  if (!file.IsOpen()) return WatermarkFileResult::kCannotOpen;
  const WatermarkHeader header = RewrittenWatermarkHeader(read, count);
  const std::uint64_t entries = count > 0 && table != nullptr ? static_cast<std::uint64_t>(count) : 0;
  // The file was opened without truncation, so SetEndOfFile, acting at the position behind the
  // last write, is what removes surplus old entries.
  if (!file.WriteAll(header.data(), header.size()) || !file.WriteAll(table, entries * kWatermarkEntryBytes) ||
      !SetEndOfFile(file.Handle())) {
    return WatermarkFileResult::kCannotOpen;
  }
  return WatermarkFileResult::kDone;
}

}  // namespace peekview

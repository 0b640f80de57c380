/*
 * Keeps an append-only log of framed, checksummed records in one file of the machine's state
 * folder. ReportEventA takes the source name from a registered handle, fills an EventRecord and
 * passes it to append_record, which encodes it and writes it under a file lock. ReadEventRecord is
 * the one judge of whether bytes form a whole record: both the writer, when it looks for the place
 * to append, and ReadEventLog rely on it. EncodeEventRecord and ReadEventRecord must therefore
 * change together, or existing logs become unreadable and the next writer cuts them.
 */
#include "platform/event_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/handle_table.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/system_info.h"

namespace platform {
namespace {

constexpr BYTE kRecordMagic[4] = {'E', 'V', 'R', '1'};
// Magic, body length, body, checksum of the body, whole length.
constexpr std::size_t kRecordFrame = 4 + 4 + 4 + 4;
constexpr std::size_t kLargestRecord = 1 << 20;
// Checked when an event is reported and again when it is read; lowering it would make older
// records with more strings unreadable.
constexpr WORD kMostStrings = 256;
constexpr const char* kEventLogFile = "event_log";

// The common reflected CRC-32, worked out bit by bit without a table. The inner subtraction gives
// all ones when the low bit is set and 0 otherwise, so the polynomial is applied only for a set
// bit.
std::uint32_t checksum(const BYTE* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The object behind an event source handle. It holds only the name copied into each record; the
// log file is opened anew for each report.
class EventSource : public KernelObject {
 public:
  explicit EventSource(std::string name) : name(std::move(name)) {}
  const char* kind_name() const override { return "event source"; }
  std::string name;
};

// Writes all of bytes at the end; false when the host refused part of it.
bool write_all(int fd, const std::vector<BYTE>& bytes) {
  std::size_t done = 0;
  // write may take only part of the bytes, so the loop goes on from done; a signal before any byte
  // was written is simply retried.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Returns fewer bytes than asked at the end of the file or on an error, so callers must check the
// size. pread does not move the file position.
std::vector<BYTE> read_from(int fd, off_t offset, std::size_t size) {
  std::vector<BYTE> bytes(size);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, bytes.data() + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

// The end of the last whole record: the file's end when its last record is
// whole (found by the length it ends with), else found by reading from the start.
off_t whole_end(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size == 0) return 0;
  if (st.st_size >= static_cast<off_t>(kRecordFrame)) {
    auto tail = read_from(fd, st.st_size - 4, 4);
    std::size_t last = tail.size() == 4 ? load_le32(tail.data()) : 0;
    // The stored length may be garbage from a torn write, so it is bounded before it is used as an
    // offset and an allocation size.
    if (last >= kRecordFrame && last <= static_cast<std::size_t>(st.st_size) && last <= kLargestRecord) {
      auto record = read_from(fd, st.st_size - static_cast<off_t>(last), last);
      std::size_t length = 0;
      if (ReadEventRecord(record, length) && length == last) return st.st_size;
    }
  }
  // The slow path stops at the first record that is not whole. With records of 60 and 80 bytes and
  // then 30 torn bytes, it returns 140.
  auto all = read_from(fd, 0, static_cast<std::size_t>(st.st_size));
  std::size_t at = 0;
  for (;;) {
    std::size_t length = 0;
    if (!ReadEventRecord(std::span<const BYTE>(all).subspan(at), length)) break;
    at += length;
  }
  return static_cast<off_t>(at);
}

// The exclusive lock spans finding the end, cutting and writing. Without it, one process could
// take another's unfinished record for a torn tail and cut it off.
bool append_record(const EventRecord& record) {
  auto bytes = EncodeEventRecord(record);
  std::error_code ec;
  MakeMachineFolder(StateFolder(), ec);
  auto path = StateFolder() / kEventLogFile;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  // A writer killed half-way left a torn tail: it goes before the new record.
  off_t end = whole_end(fd);
  // The seek is needed because the descriptor still stands at 0 after the preads. The steps are
  // chained so that nothing is written unless the cut and the seek succeeded.
  bool ok = ::ftruncate(fd, end) == 0 && ::lseek(fd, end, SEEK_SET) == end && write_all(fd, bytes);
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return ok;
}

}  // namespace

// Each variable part is preceded by its size. With source "abc", one string "hello" and no data,
// the body is 24 fixed bytes plus 3, 4 and 5, so 36, and the whole record is 52.
std::vector<BYTE> EncodeEventRecord(const EventRecord& record) {
  ByteWriter body;
  body.u64(record.time);
  body.u16(record.type);
  body.u16(record.category);
  body.u32(record.event_id);
  body.u16(static_cast<std::uint16_t>(record.source.size()));
  body.bytes(record.source.data(), record.source.size());
  body.u16(static_cast<std::uint16_t>(record.strings.size()));
  for (const auto& text : record.strings) {
    body.u32(static_cast<std::uint32_t>(text.size()));
    body.bytes(text.data(), text.size());
  }
  body.u32(static_cast<std::uint32_t>(record.data.size()));
  body.bytes(record.data.data(), record.data.size());
  auto inner = body.take();
  ByteWriter out;
  out.bytes(kRecordMagic, 4);
  out.u32(static_cast<std::uint32_t>(inner.size()));
  out.bytes(inner.data(), inner.size());
  out.u32(checksum(inner.data(), inner.size()));
  // The whole length comes last so that whole_end can find the start of the last record from the
  // end of the file.
  out.u32(static_cast<std::uint32_t>(inner.size() + kRecordFrame));
  return out.take();
}

std::optional<EventRecord> ReadEventRecord(std::span<const BYTE> bytes, std::size_t& length) {
  // Stays 0 unless a whole record is read, so a caller never steps forward over bad bytes.
  length = 0;
  ByteReader frame(bytes);
  for (BYTE b : kRecordMagic)
    if (frame.u8() != b) return std::nullopt;
  std::size_t body_size = frame.u32();
  // The 8 stands for the checksum and whole length that follow the body; both must be present
  // before the body is read.
  if (!frame.ok() || body_size > kLargestRecord || body_size + 8 > frame.remaining()) return std::nullopt;
  const BYTE* body_bytes = frame.data() + frame.position();
  frame.skip(body_size);
  std::uint32_t sum = frame.u32();
  std::uint32_t total = frame.u32();
  if (!frame.ok() || sum != checksum(body_bytes, body_size) || total != body_size + kRecordFrame) return std::nullopt;

  ByteReader body(body_bytes, body_size);
  EventRecord record;
  record.time = body.u64();
  record.type = body.u16();
  record.category = body.u16();
  record.event_id = body.u32();
  std::size_t source_size = body.u16();
  // Every size is compared with what remains before bytes are taken, since a matching checksum
  // does not prove that the inner sizes agree.
  if (!body.ok() || source_size > body.remaining()) return std::nullopt;
  record.source.assign(reinterpret_cast<const char*>(body.data() + body.position()), source_size);
  body.skip(source_size);
  std::size_t count = body.u16();
  if (!body.ok() || count > kMostStrings) return std::nullopt;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t size = body.u32();
    if (!body.ok() || size > body.remaining()) return std::nullopt;
    record.strings.emplace_back(reinterpret_cast<const char*>(body.data() + body.position()), size);
    body.skip(size);
  }
  std::size_t data_size = body.u32();
  // The data must fill the rest of the body exactly; spare bytes make the record invalid.
  if (!body.ok() || data_size != body.remaining()) return std::nullopt;
  record.data.assign(body.data() + body.position(), body.data() + body.position() + data_size);
  length = body_size + kRecordFrame;
  return record;
}

// Takes no lock, so a record still being written just ends the list. A missing file gives an empty
// one.
std::vector<EventRecord> ReadEventLog() {
  std::ifstream in(StateFolder() / kEventLogFile, std::ios::binary);
  std::vector<BYTE> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<EventRecord> records;
  std::size_t at = 0;
  for (;;) {
    std::size_t length = 0;
    auto record = ReadEventRecord(std::span<const BYTE>(all).subspan(at), length);
    if (!record) break;
    records.push_back(std::move(*record));
    at += length;
  }
  return records;
}

}  // namespace platform

using platform::Fail;

HANDLE RegisterEventSourceA(LPCSTR server_name, LPCSTR source_name) {
  // Only this machine's log: another machine's name is not a server it can reach.
  if (server_name && *server_name) {
    std::string server = server_name;
    // Both "\\NAME" and "NAME" are accepted; case is ignored below.
    if (server.rfind("\\\\", 0) == 0) server = server.substr(2);
    char own[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof own;
    if (!GetComputerNameA(own, &size) || server.size() != size ||
        !std::equal(server.begin(), server.end(), own, [](char a, char b) { return std::toupper(a) == std::toupper(b); })) {
      SetLastError(ERROR_BAD_NETPATH);
      return nullptr;
    }
  }
  // The encoder stores the length of the name in 16 bits, so a longer one would be cut there and
  // no longer match its bytes.
  if (!source_name || !*source_name || std::strlen(source_name) > 0xFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return platform::RegisterHandle(std::make_shared<platform::EventSource>(source_name));
}

BOOL DeregisterEventSource(HANDLE event_log) {
  // Checks the kind first, so that a handle to some other object is refused and not closed.
  if (!platform::FindHandleAs<platform::EventSource>(event_log)) return Fail(ERROR_INVALID_HANDLE);
  return CloseHandle(event_log);
}

// The user's PSID is accepted but not recorded.
BOOL ReportEventA(HANDLE event_log, WORD type, WORD category, DWORD event_id, PSID, WORD string_count,
                  DWORD data_size, LPCSTR* strings, LPVOID raw_data) {
  auto source = platform::FindHandleAs<platform::EventSource>(event_log);
  if (!source) return Fail(ERROR_INVALID_HANDLE);
  if ((string_count && !strings) || (data_size && !raw_data) || string_count > platform::kMostStrings ||
      data_size > platform::kLargestRecord / 2)
    return Fail(ERROR_INVALID_PARAMETER);
  platform::EventRecord record;
  record.time = platform::ClockFileTime();
  record.source = source->name;
  record.type = type;
  record.category = category;
  record.event_id = event_id;
  std::size_t text_bytes = 0;
  for (WORD i = 0; i < string_count; ++i) {
    // A null string is kept as an empty one, so later strings hold their positions.
    record.strings.emplace_back(strings[i] ? strings[i] : "");
    text_bytes += record.strings.back().size();
  }
  if (text_bytes > platform::kLargestRecord / 2) return Fail(ERROR_INVALID_PARAMETER);
  const auto* data = static_cast<const BYTE*>(raw_data);
  if (data_size) record.data.assign(data, data + data_size);
  // append_record tells only success or failure, so any cause is reported as a full disk.
  if (!platform::append_record(record)) return Fail(ERROR_DISK_FULL);
  return TRUE;
}

/*
 * Sorts a stored reply by its first bytes into binary, unreadable or parsed; the status number of
 * a parsed one comes first, because its ink flags depend on it.
 */
#include "dialog/stored_status.h"

#include <cstring>

namespace statwin {

StoredStatus ClassifyStoredStatus(const BYTE* value, std::size_t length, PrinterStatus& record) {
  record = PrinterStatus{};
  StoredStatus stored;
  if (value != nullptr && length >= 3 && std::memcmp(value, "hbm", 3) == 0) {
    stored.kind = StoredStatus::kBinaryReply;
    stored.status = kStatusBinaryReply;
    return stored;
  }
  // More than 8 bytes guarantees the nine that memcmp reads.
  if (value == nullptr || length <= 8 || std::memcmp(value, "@BDC ST\r\n", 9) != 0 ||
      ParseStatusReply(value, length, record) != 0)
    return stored;
  stored.kind = StoredStatus::kStatus;
  stored.status = GetStatusNumber(record);
  stored.ink_flags = GetInkFlags(record, static_cast<WORD>(stored.status));
  return stored;
}

}  // namespace statwin

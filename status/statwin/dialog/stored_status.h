// What the simple view shows first: the status the background monitor left
// in the printer's settings key ("Status", with "ComStatus" 1).
#pragma once

#include <cstddef>

#include "platform/win_types.h"
#include "status/statwin/reply/status_reply.h"

namespace statwin {

struct StoredStatus {
  enum Kind { kBinaryReply, kUnreadable, kStatus } kind = kUnreadable;
  int status = 0;
  WORD ink_flags = 0;
};

// The binary form ("hbm") gives status 35; a value of at most 8 bytes, one
// without the "@BDC ST\r\n" header or one that does not parse is unreadable.
StoredStatus ClassifyStoredStatus(const BYTE* value, std::size_t length, PrinterStatus& record);

}  // namespace statwin

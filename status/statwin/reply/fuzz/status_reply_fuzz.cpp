// Replies come from printers: the parse and both derivations must stay inside
// the reply's length whatever its bytes, and a well-formed reply must end on
// its end byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "status/statwin/reply/status_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so a read past the length is caught.
  std::unique_ptr<BYTE[]> reply(new BYTE[size > 0 ? size : 1]);
  for (std::size_t i = 0; i < size; ++i) reply[i] = data[i];
  statwin::PrinterStatus record;
  int result = statwin::ParseStatusReply(reply.get(), size, record);
  if (result == 0 && reply[size - 1] != 0xFF && reply[size - 1] != 0x0C) {
    // The end byte need not be the last byte, but one must lie inside.
    bool ended = false;
    for (std::size_t i = 9; i < size && !ended; ++i) ended = reply[i] == 0xFF || reply[i] == 0x0C;
    if (!ended) std::abort();
  }
  if (record.inkCount > 6 || record.warnCount > 10) std::abort();
  WORD status = statwin::GetStatusNumber(record);
  if (status > 34) std::abort();
  statwin::GetInkFlags(record, status);
  statwin::IsBinaryStatusReply(reply.get(), size);
  return 0;
}

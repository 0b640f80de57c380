// A printer's status reply. The text form: "@BDC ST\r\n", fields "NN:value;"
// (two-letter names in any case) and an end byte 0xFF or 0x0C; the binary form
// begins "hbm" and is not parsed here. The parse fills the printer status
// record, from which the status number (0 to 36) and the ink flags follow.
#pragma once

#include <cstddef>

#include "platform/win_types.h"

namespace statwin {

struct PrinterStatus {
  BYTE st = 0xFF;
  BYTE er = 0xFF;
  BYTE inkCount = 0;
  BYTE ink[6] = {};
  BYTE warnCount = 0;
  BYTE warn[10] = {};
  BYTE rv = 0;
  WORD tc = 0xFFFF;
};

// Status numbers the window sets itself, not derived from a reply.
inline constexpr WORD kStatusOtherModel = 16;
inline constexpr WORD kStatusBinaryReply = 35;
inline constexpr WORD kStatusUnreadable = 36;

// 1 and the byte when both are hexadecimal digits (high half first); else 0.
int HexPairToByte(char high, char low, BYTE& value);
// 0 when the reply is well formed with an "ST:" field; -1 otherwise. The record
// is reset first and keeps the fields read before a failure.
int ParseStatusReply(const BYTE* reply, size_t length, PrinterStatus& record);
// True for the binary form ("hbm" in any case).
bool IsBinaryStatusReply(const BYTE* reply, size_t length);
WORD GetStatusNumber(const PrinterStatus& record);
WORD GetInkFlags(const PrinterStatus& record, WORD status);

}  // namespace statwin

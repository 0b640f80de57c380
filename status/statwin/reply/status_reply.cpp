/*
 * Turns the bytes of a printer's status reply into a PrinterStatus and derives a status number and
 * a word of ink flags from it. ParseStatusReply fills the record, GetStatusNumber reads it, and
 * GetInkFlags needs both the record and that number, so they run in this order. The record is the
 * only thing handed between them; no state is kept here. Offsets are checked against the given
 * length, so a reply needs no terminating zero.
 */
#include "status/statwin/reply/status_reply.h"

#include <cstring>

namespace statwin {
namespace {

constexpr char kHeader[] = "@BDC ST\r\n";
constexpr size_t kHeaderLength = 9;
constexpr size_t kShortestReply = 12;
constexpr int kMaxInks = 6;
constexpr int kMaxWarnings = 10;

char Upper(BYTE c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c); }

// Ignores the case of the reply's letters but not of name, which must be passed in capitals.
bool FieldAt(const BYTE* reply, size_t length, size_t pos, const char* name) {
  return pos + 3 <= length && Upper(reply[pos]) == name[0] && Upper(reply[pos + 1]) == name[1] && reply[pos + 2] == ':';
}

bool Hex(const BYTE* reply, size_t length, size_t pos, BYTE& value) {
  return pos + 1 < length && HexPairToByte(static_cast<char>(reply[pos]), static_cast<char>(reply[pos + 1]), value);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// 0xFF is what the parser stores for an ink reported as "NA", so an ink without a level counts as
// out, like one at 0.
bool IsOut(BYTE level) { return level == 0 || level == 0xFF; }

}  // namespace

// "4B" gives 4 * 16 + 11 = 75. On a bad digit value is left as it was.
int HexPairToByte(char high, char low, BYTE& value) {
  const int h = HexDigit(high);
  const int l = HexDigit(low);
  if (h < 0 || l < 0) return 0;
  value = static_cast<BYTE>(h * 16 + l);
  return 1;
}

bool IsBinaryStatusReply(const BYTE* reply, size_t length) {
  return length >= 3 && Upper(reply[0]) == 'H' && Upper(reply[1]) == 'B' && Upper(reply[2]) == 'M';
}

int ParseStatusReply(const BYTE* reply, size_t length, PrinterStatus& record) {
  // Reset before any check, so a rejected reply leaves no data from an earlier one. Fields read
  // before a later error do stay in the record, so callers must look at the result.
  record = PrinterStatus{};
  if (reply == nullptr || length < kShortestReply || std::memcmp(reply, kHeader, kHeaderLength) != 0) return -1;
  bool seen_status = false;
  size_t pos = kHeaderLength;
  // Each branch moves pos forward or returns, so the loop ends. Fields may come in any order, and
  // a repeated one overwrites the earlier.
  for (;;) {
    if (FieldAt(reply, length, pos, "ST") || FieldAt(reply, length, pos, "ER")) {
      BYTE value = 0;
      if (!Hex(reply, length, pos + 3, value) || pos + 5 >= length || reply[pos + 5] != ';') return -1;
      if (Upper(reply[pos]) == 'S') {
        record.st = value;
        seen_status = true;
      } else {
        record.er = value;
      }
      pos += 6;
    } else if (FieldAt(reply, length, pos, "IQ")) {
      // Collected locally so that the record receives a list only once its ';' is found. "32NA4B;"
      // gives 50, 0xFF and 75.
      BYTE levels[kMaxInks] = {};
      int count = 0;
      size_t at = pos + 3;
      for (;;) {
        if (count == kMaxInks || at + 1 >= length) {
          record.inkCount = 0;
          return -1;
        }
        BYTE level = 0;
        if (Upper(reply[at]) == 'N' && Upper(reply[at + 1]) == 'A') {
          level = 0xFF;
        } else if (HexPairToByte(static_cast<char>(reply[at]), static_cast<char>(reply[at + 1]), level)) {
          // The cap also keeps 0xFF for "NA" alone: a literal "FF" is stored as 100.
          if (level > 100) level = 100;
        } else {
          record.inkCount = 0;
          return -1;
        }
        levels[count++] = level;
        at += 2;
        if (at >= length) {
          record.inkCount = 0;
          return -1;
        }
        if (reply[at] == ';') break;
      }
      std::memcpy(record.ink, levels, sizeof levels);
      record.inkCount = static_cast<BYTE>(count);
      pos = at + 1;
    } else if (FieldAt(reply, length, pos, "WR")) {
      BYTE codes[kMaxWarnings] = {};
      int count = 0;
      size_t at = pos + 3;
      for (;;) {
        BYTE code = 0;
        if (count == kMaxWarnings || !Hex(reply, length, at, code)) return -1;
        codes[count++] = code;
        at += 2;
        // The comma is optional: "10,12;" and "1012;" both give 0x10 and 0x12.
        if (at < length && reply[at] == ',') ++at;
        if (at >= length) return -1;
        if (reply[at] == ';') break;
      }
      std::memcpy(record.warn, codes, sizeof codes);
      record.warnCount = static_cast<BYTE>(count);
      pos = at + 1;
    } else if (FieldAt(reply, length, pos, "RV")) {
      if (pos + 4 >= length || reply[pos + 4] != ';') return -1;
      const int digit = HexDigit(static_cast<char>(reply[pos + 3]));
      if (digit < 0) return -1;
      record.rv = static_cast<BYTE>(digit);
      pos += 5;
    } else if (FieldAt(reply, length, pos, "TC")) {
      BYTE high = 0;
      BYTE low = 0;
      if (!Hex(reply, length, pos + 3, high) || !Hex(reply, length, pos + 5, low) || pos + 7 >= length ||
          reply[pos + 7] != ';') {
        return -1;
      }
      // "01A0" gives 1 * 256 + 160 = 416.
      record.tc = static_cast<WORD>(high * 256 + low);
      pos += 8;
    } else {
      // Unknown text is passed over byte by byte until a known field or an end byte turns up.
      pos += 1;
    }
    if (pos >= length) return -1;
    // Parsing stops at the first end byte met between fields and ignores what follows. A reply
    // without ST fails even if all else was read.
    if (reply[pos] == 0xFF || reply[pos] == 0x0C) return seen_status ? 0 : -1;
  }
}

// With st 0 the error code decides. Otherwise five st values win over warnings, then the first
// warning counts, and the remaining st values come last: st 2 with warnings 0x10, 0x12 gives 20,
// not 11.
WORD GetStatusNumber(const PrinterStatus& record) {
  if (record.st == 0) {
    switch (record.er) {
      case 0x05: {
        if (record.inkCount == 0) return 2;
        const bool first_out = IsOut(record.ink[0]);
        bool other_out = false;
        BYTE lowest = 0xFF;
        for (int k = 1; k < kMaxInks; ++k) {
          other_out = other_out || IsOut(record.ink[k]);
          if (record.ink[k] < lowest) lowest = record.ink[k];
        }
        // Weighs ink 0 against the other five: 2 for both sides, 3 for ink 0, 4 for the others.
        // With none out the lower side is named, so ink 0 at 40 against a lowest of 50 gives 3,
        // and equal levels give 2.
        if (first_out) return other_out ? 2 : 3;
        if (other_out) return 4;
        if (record.ink[0] == lowest) return 2;
        return record.ink[0] < lowest ? 3 : 4;
      }
      case 0x06: return 5;
      case 0x00: return 14;
      case 0x01: return 18;
      case 0x12: return 25;
      case 0x13: return 26;
      case 0x14: return 27;
      case 0x0E: return 28;
      case 0x15: return 29;
      case 0x03: return 30;
      case 0x16: return 31;
      case 0x02: return 32;
      case 0x09: return 34;
      default: return 9;
    }
  }
  switch (record.st) {
    case 8: return 19;
    case 5: return 21;
    case 9: return 23;
    case 10: return 24;
    case 6: return 22;
    default: break;
  }
  if (record.warnCount > 0) {
    const BYTE first = record.warn[0];
    if (first == 0x10) {
      const bool ink_follows = record.warnCount > 1 && record.warn[1] >= 0x11 && record.warn[1] <= 0x15;
      return ink_follows ? 20 : 12;
    }
    if (first >= 0x11 && first <= 0x15) return 13;
    if (first == 0x20) return 33;
  }
  switch (record.st) {
    case 2:
    case 3: return 11;
    case 4: return 1;
    case 7: return 10;
    default: return 0;
  }
}

WORD GetInkFlags(const PrinterStatus& record, WORD status) {
  const bool ink_status = status == 2 || status == 3 || status == 4;
  const bool warning_status = ink_status || status == 12 || status == 13 || status == 20;
  if (!warning_status) return 0;
  // With no levels to judge by, this value replaces all other flags, warnings included.
  if (ink_status && record.inkCount == 0) return 0x1000;
  WORD flags = 0;
  for (int i = 0; i < record.warnCount && i < kMaxWarnings; ++i) {
    // Warnings 0x10 to 0x15 set bits 0 to 5, and inks that are out set bits 6 to 11 below. Status
    // 4 with warnings 0x10, 0x12 and only ink 1 out gives 0x05 | 0x80 = 0x85.
    const int j = record.warn[i] - 0x10;
    if (j >= 0 && j <= 5) flags |= static_cast<WORD>(1u << j);
  }
  if (ink_status) {
    for (int k = 0; k < kMaxInks; ++k) {
      if (IsOut(record.ink[k])) flags |= static_cast<WORD>(1u << (6 + k));
    }
  }
  return flags;
}

}  // namespace statwin

/*
 * Builds "QUARN" request packets and picks the wanted item out of the replies. A request is a
 * header of magic, letter, sub-code, unit, code, a zero word and the payload length, followed by
 * the payload; QnpcShapeFor gives the letter and codes for each kind. A reply is matched by its
 * sub-code and code, and the kind decides which bytes become the payload. Status and passthrough
 * carry ZEV data, which the ZEV codec builds or unwraps. Raw data passes through both functions
 * unchanged.
 */
#include "codecs/qnpc_codec.h"

#include <algorithm>
#include <cstring>

#include "codecs/request_kinds.h"
#include "codecs/snmp_codec.h"
#include "codecs/zev_codec.h"

namespace ipxlink {
namespace {

constexpr char kMagic[] = "QUARN";
// The name items run from byte 15 up to byte 62.
constexpr int kNameStart = 15;
// Exclusive end: byte 63 is no longer part of the name, and kind 15 reads it as its number.
constexpr int kNameEnd = 63;

struct QnpcShape {
  char letter = 0;
  std::uint8_t sub_code = 0;
  std::uint16_t code = 0;
};

// Gives false for a kind without a packet form, and BuildQnpcRequest then leaves data as it was.
bool QnpcShapeFor(int kind, QnpcShape& shape) {
  switch (kind) {
    case 7: shape = {'Q', 0, 0x0000}; return true;
    case 8:
    case 10: shape = {'Q', 0, 0x0010}; return true;
    case 11: shape = {'Q', 0, 0x0000}; return true;
    case 12:
    case 13: shape = {'Q', 1, 0x0020}; return true;
    case 14:
    case 15: shape = {'Q', 1, 0x0022}; return true;
    case REQ_DEVICE_ID: shape = {'Q', 2, 0x0000}; return true;
    case REQ_STATUS:
    case REQ_ZEV_PASSTHROUGH: shape = {'C', 2, 0x0013}; return true;
    default: return false;
  }
}

BinaryData CutAtZero(BinaryData text) {
  int zero = text.Find(0);
  if (zero >= 0) text.SetLength(zero);
  return text;
}

}  // namespace

// data is input for raw data and passthrough; for the other kinds its old content is ignored and
// replaced on success.
bool BuildQnpcRequest(int kind, std::uint32_t unit, BinaryData& data) {
  if (kind == REQ_RAW_DATA) return true;
  QnpcShape shape;
  if (!QnpcShapeFor(kind, shape)) return false;
  BinaryData payload;
  if (kind == REQ_STATUS) BuildZevPayload(REQ_STATUS, payload);
  else if (kind == REQ_ZEV_PASSTHROUGH) payload = data;
  // The header has just two bytes for the payload length.
  if (payload.length() > 0xFFFF) return false;
  BinaryData packet(reinterpret_cast<const std::uint8_t*>(kMagic), 5);
  packet.AppendByte(static_cast<std::uint8_t>(shape.letter));
  packet.AppendByte(shape.sub_code);
  // Just the low byte of unit is sent. Kind 12 for unit 3 ends up as QUARN, 'Q', 01, 03, 00 20, 00
  // 00, 00 00.
  packet.AppendByte(static_cast<std::uint8_t>(unit));
  packet.AppendByte(static_cast<std::uint8_t>(shape.code >> 8));
  packet.AppendByte(static_cast<std::uint8_t>(shape.code));
  packet.AppendByte(0);
  packet.AppendByte(0);
  packet.AppendByte(static_cast<std::uint8_t>(payload.length() >> 8));
  packet.AppendByte(static_cast<std::uint8_t>(payload.length()));
  packet.Append(payload);
  data = std::move(packet);
  return true;
}

bool ParseQnpcReply(const BinaryData& reply, int kind, std::uint32_t* byte_out, BinaryData& payload,
                    std::uint32_t* number_out) {
  if (kind == REQ_RAW_DATA) {
    payload = reply;
    return true;
  }
  // Every reply carries the whole header; fields are read only where they exist.
  if (reply.length() < kQnpcHeaderSize || std::memcmp(reply.data(), kMagic, 5) != 0) return false;
  const std::uint8_t sub_code = reply[6];
  const std::uint8_t unit = reply[7];
  const int code = reply[8] << 8 | reply[9];
  const int word = reply[10] << 8 | reply[11];
  // The length is tested first because Mid takes a start at the end as 0 and would return the
  // header itself.
  const BinaryData rest = reply.length() > kQnpcHeaderSize ? reply.Mid(kQnpcHeaderSize, -1) : BinaryData();
  const bool zev_reply = sub_code == 2 && code == 0x0013 && word == 0 && rest.length() >= 1 && rest[0] == 0;
  // The ZEV reply behind the first rest byte.
  const BinaryData zev_body = zev_reply && rest.length() > 1 ? rest.Mid(1, -1) : BinaryData();
  bool found = false;
  bool number = false;
  switch (kind) {
    case 8:
      // Bytes 23 to 26 are taken, so at least 27 must be there.
      if (code == 0x0010 && reply.length() >= 27) {
        payload = reply.Mid(23, 4);
        found = true;
      }
      break;
    case 12:
      if (sub_code == 1 && (code == 0x0020 || code == 0x0021) && reply.length() > 14) {
        payload = reply.Mid(14, 1);
        found = number = true;
      }
      break;
    case 13:
    case 14:
      if (sub_code == 1 && (code == 0x0020 || (kind == 13 ? code == 0x0021 : code == 0x0022)) &&
          reply.length() > kNameStart) {
        // A reply of 40 bytes gives 25 bytes of name, one of 80 gives 48, both before the cut at
        // the first zero.
        payload = CutAtZero(reply.Mid(kNameStart, std::min(reply.length(), kNameEnd) - kNameStart));
        found = true;
      }
      break;
    case 15:
      if (sub_code == 1 && code == 0x0022 && reply.length() > 63) {
        payload = reply.Mid(63, 1);
        found = number = true;
      }
      break;
    case REQ_DEVICE_ID:
      if (sub_code == 2 && code == 0x0000) {
        if (rest.length() >= 5) {
          // A big-endian count of the text behind it: 00 1A asks for 26 bytes, and a count beyond
          // what arrived is refused.
          const int count = rest[3] << 8 | rest[4];
          if (count <= rest.length() - 5) {
            payload = BinaryData(rest.data() + 5, count);
            found = true;
          }
        }
      } else if (zev_reply) {
        // The device ID may also come wrapped as a ZEV reply, told apart by its code 0x0013.
        found = UnwrapZevReply(zev_body, REQ_DEVICE_ID, payload);
      }
      break;
    case REQ_STATUS:
      if (zev_reply) found = UnwrapZevReply(zev_body, REQ_STATUS, payload);
      break;
    case REQ_ZEV_PASSTHROUGH:
      if (zev_reply) found = UnwrapZevReply(zev_body, REQ_RAW_DATA, payload);
      break;
    default: break;
  }
  if (!found) return false;
  // The unit and number are written only on success. The number comes from kinds 12 and 15, whose
  // payload is a single byte.
  if (byte_out) *byte_out = unit;
  if (number && number_out) *number_out = BigEndianNumber(payload.bytes());
  return true;
}

}  // namespace ipxlink

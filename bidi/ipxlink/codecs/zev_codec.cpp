/*
 * Builds the fixed three-byte ZEV commands and takes the body out of ZEV replies, checking each
 * announced length against the bytes present before it reads or copies.
 */
#include "codecs/zev_codec.h"

#include "codecs/request_kinds.h"

namespace ipxlink {

bool BuildZevPayload(int kind, BinaryData& data) {
  static const std::uint8_t kDeviceId[] = {0x00, 0x00, 0x00};
  static const std::uint8_t kStatus[] = {0x01, 0x00, 0x00};
  switch (kind) {
    case REQ_DEVICE_ID: data.Set(kDeviceId, 3); return true;
    case REQ_STATUS: data.Set(kStatus, 3); return true;
    case REQ_RAW_DATA: return true;
    default: return false;
  }
}

bool UnwrapZevReply(const BinaryData& bytes, int kind, BinaryData& payload) {
  if (bytes.length() < 3) return false;
  if (kind == REQ_RAW_DATA) {
    payload = bytes;
    return true;
  }
  const std::uint8_t code = bytes[0];
  const int body_length = bytes[1] << 8 | bytes[2];
  // Bytes behind the announced body are tolerated and ignored.
  if (bytes.length() < body_length + 3) return false;
  const std::uint8_t* body = bytes.data() + 3;
  if (kind == REQ_DEVICE_ID) {
    if (code != kZevDeviceIdReply || body_length < 2) return false;
    // The reply 40 00 05 00 05 41 42 43 has body length 5 and total 5, so the payload is the 3
    // bytes 41 42 43.
    const int total = body[0] << 8 | body[1];
    if (total < 2 || total > body_length) return false;
    payload.Set(body + 2, total - 2);
    return true;
  }
  if (kind == REQ_STATUS) {
    if (code == kZevStatusReply) payload.Set(body, body_length);
    else payload.SetLength(0);
    return true;
  }
  return false;
}

}  // namespace ipxlink

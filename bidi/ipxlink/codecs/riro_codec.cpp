/*
 * Wraps requests in RIRO packets and takes answers out of the replies. BuildRiroRequest turns the
 * buffer into a query or into a ZEV data packet, filled by BuildZevPayload or by the caller.
 * ParseRiroReply sorts the reply by its three leading bytes, then the kind chooses between an item
 * found by tag and a ZEV reply passed to UnwrapZevReply. The item kinds succeed with an empty
 * payload when their item is missing.
 */
#include "codecs/riro_codec.h"

#include <cstring>

#include "bytes/hbm_reply_reader.h"
#include "codecs/request_kinds.h"
#include "codecs/snmp_codec.h"
#include "codecs/zev_codec.h"

namespace ipxlink {
namespace {

constexpr std::uint8_t kQueryType = 1;
constexpr std::uint8_t kZevDataType = 4;

enum class ReplyForm { kUnknown, kItems, kConfirm, kZev };

BinaryData Packet(std::uint8_t type, const BinaryData& payload) {
  BinaryData packet("\"HBM\"");
  packet.AppendByte(type);
  packet.AppendWord(static_cast<std::uint16_t>(payload.length()));
  packet.Append(payload);
  return packet;
}

// The item's data, or nothing (an empty payload) when the reply holds no such item.
BinaryData TakeItem(ReplyForm form, const BinaryData& reply, std::uint8_t tag) {
  std::string data;
  if (form != ReplyForm::kItems || HbmReplyReader::FindItem(reply.data(), reply.length(), tag, &data) <= 0)
    return {};
  return BinaryData(reinterpret_cast<const std::uint8_t*>(data.data()), static_cast<int>(data.size()));
}

// Cuts at the first zero byte, so 41 42 00 43 becomes 41 42; an item without a zero stays whole.
BinaryData AsText(BinaryData item) {
  int zero = item.Find(0);
  if (zero >= 0) item.SetLength(zero);
  return item;
}

}  // namespace

bool BuildRiroRequest(int kind, BinaryData& data) {
  switch (kind) {
    // The query packet does not carry the kind, so these all send the same bytes; the kind matters
    // again in ParseRiroReply, where it picks the tag.
    case 0:
    case 8:
    case 12:
    case 13:
    case 14:
    case 15: data = Packet(kQueryType, BinaryData()); return true;
    case REQ_DEVICE_ID:
    case REQ_STATUS: {
      BinaryData payload;
      BuildZevPayload(kind, payload);
      data = Packet(kZevDataType, payload);
      return true;
    }
    case REQ_ZEV_PASSTHROUGH:
      // The length field has 16 bits: 0x10000 bytes would be announced as 0 by the cast in Packet.
      if (data.length() > 0xFFFF) return false;
      data = Packet(kZevDataType, data);
      return true;
    case REQ_RAW_DATA: return true;
    default: return false;
  }
}

bool ParseRiroReply(const BinaryData& reply, int kind, std::uint32_t* byte_out, BinaryData& payload,
                    std::uint32_t* number_out) {
  if (kind == REQ_RAW_DATA) {
    payload = reply;
    return true;
  }
  // Stays kUnknown for a reply under three bytes or with another prefix; the item kinds then give
  // an empty payload and the ZEV kinds fail.
  ReplyForm form = ReplyForm::kUnknown;
  BinaryData rest;
  if (reply.length() >= 3) {
    if (std::memcmp(reply.data(), "hbm", 3) == 0) {
      form = ReplyForm::kItems;
    } else if (std::memcmp(reply.data(), "qua", 3) == 0) {
      form = ReplyForm::kZev;
      // The ZEV reply starts behind "qua" and four more bytes; a shorter reply has none.
      if (reply.length() > 7) rest = reply.Mid(7, -1);
    } else if (std::memcmp(reply.data(), "cfm", 3) == 0) {
      form = ReplyForm::kConfirm;
    }
  }
  if (byte_out) *byte_out = 0;
  auto item_as_text = [&](std::uint8_t tag) {
    payload = AsText(TakeItem(form, reply, tag));
    return true;
  };
  auto item_as_number = [&](std::uint8_t tag) {
    payload = TakeItem(form, reply, tag);
    // A missing item leaves the payload empty, which reads as 0.
    if (number_out) *number_out = BigEndianNumber(payload.bytes());
    return true;
  };
  switch (kind) {
    case 0: return item_as_text(0xFA);
    case 1: return item_as_text(0xF6);
    case 2:
    case 13:
    case 14: return item_as_text(0x15);
    case 6: return item_as_text(0xFB);
    case 8:
      payload = TakeItem(form, reply, 0x01);
      return true;
    case 12: return item_as_number(0x05);
    case 15: return item_as_number(0x08);
    case REQ_DEVICE_ID:
      if (form == ReplyForm::kItems) {
        HbmReplyReader reader(reply.data(), reply.length());
        // BuildDeviceId has to run before result() is read; a non-zero return gives an empty
        // payload, yet the kind still succeeds.
        payload = reader.BuildDeviceId() == 0 ? BinaryData(reinterpret_cast<const std::uint8_t*>(reader.result().data()),
                                                           static_cast<int>(reader.result().size()))
                                              : BinaryData();
        return true;
      }
      return form == ReplyForm::kZev && UnwrapZevReply(rest, REQ_DEVICE_ID, payload);
    case REQ_STATUS:
      if (form == ReplyForm::kItems) {
        payload = reply;
        return true;
      }
      return form == ReplyForm::kZev && UnwrapZevReply(rest, REQ_STATUS, payload);
    // Unwrapping as the raw kind keeps the ZEV code and length bytes in the payload.
    // UnwrapZevReply still wants 3 bytes, so the whole reply needs at least 10.
    case REQ_ZEV_PASSTHROUGH: return form == ReplyForm::kZev && UnwrapZevReply(rest, REQ_RAW_DATA, payload);
    default: return false;
  }
}

}  // namespace ipxlink

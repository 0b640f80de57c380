/*
 * Turns a request kind into an SNMP datagram and reads the answer for a kind out of a reply.
 * RequestFor gives the identifier and PDU to send, and ReplyPrefix the identifier to look for in
 * the answer. FindBinding matches by prefix because a GetNextRequest is answered with the
 * identifier that follows the one asked for. Both directions work on an ObjectIds set that is
 * either passed in or built for the one call.
 */
#include "codecs/snmp_codec.h"

#include <algorithm>

#include "ber/request_counter.h"
#include "codecs/request_kinds.h"

namespace ipxlink {
namespace {

// The defaults describe the common request, so most rows of RequestFor name only the identifier. A
// null oid means that the kind has no request. The pointer leads into the caller's ObjectIds,
// which must outlive the shape.
struct RequestShape {
  const BinaryData* oid = nullptr;
  std::uint8_t pdu = kPduGetNextRequest;
  bool indexed = false;
};

RequestShape RequestFor(int kind, const ObjectIds& ids) {
  switch (kind) {
    case 0: return {&ids.sys_descr};
    // The indexed kinds name one exact table row, hence GetRequest; the others let the agent
    // supply the instance that follows.
    case 1: return {&ids.hr_device_descr, kPduGetRequest, true};
    case 2:
    case 3: return {&ids.server_name};
    case 4: return {&ids.hardware_version};
    case 5: return {&ids.firmware_version};
    case 8: return {&ids.ip_ad_ent_addr};
    case 10: return {&ids.server_address};
    case 11: return {&ids.server_item_7};
    case 12: return {&ids.netware_mode};
    case 13: return {&ids.netware_name};
    case 14: return {&ids.print_server_name};
    case 15: return {&ids.print_server_port};
    case REQ_DEVICE_ID: return {&ids.device_id_row, kPduGetRequest, true};
    case REQ_STATUS: return {&ids.status_row, kPduGetRequest, true};
    default: return {};
  }
}

// The identifier whose bindings a reply of this kind is read from.
const BinaryData* ReplyPrefix(int kind, const ObjectIds& ids) {
  // Kinds 8 and 9 are not listed because ParseSnmpReply searches for their addresses itself.
  switch (kind) {
    case 0: return &ids.sys_descr;
    case 1: return &ids.hr_device_descr;
    case 2: return &ids.server_name;
    case 4: return &ids.hardware_version;
    case 5: return &ids.firmware_version;
    case 10: return &ids.server_address;
    case 11: return &ids.server_item_7;
    case 12: return &ids.netware_mode;
    case 13: return &ids.netware_name;
    case 14: return &ids.print_server_name;
    case 15: return &ids.print_server_port;
    case REQ_DEVICE_ID: return &ids.device_id_row;
    case REQ_STATUS: return &ids.status_row;
    case 18: return &ids.hr_printer_status;
    default: return nullptr;
  }
}

// For the other kinds ParseSnmpReply leaves *number_out as it was.
bool HasNumber(int kind) {
  return kind == 4 || kind == 5 || kind == 11 || kind == 12 || kind == 15 || kind == 18;
}

bool BeginsWith(const BerNode* oid, const BinaryData& prefix) {
  if (!oid) return false;
  auto bytes = oid->value();
  // The size test comes first so that the comparison cannot run past a shorter identifier.
  return bytes.size() >= static_cast<std::size_t>(prefix.length()) &&
         std::equal(prefix.bytes().begin(), prefix.bytes().end(), bytes.begin());
}

// The binding that answers: the skip-th (from 0) whose identifier begins with
// the prefix and, when four_bytes, whose value is 4 bytes long.
const BerNode* FindBinding(const SnmpMessage& message, const BinaryData& prefix, bool four_bytes, int skip) {
  for (int i = 0; i < message.VarbindCount(); ++i) {
    const BerNode* binding = message.GetVarbind(i);
    if (!BeginsWith(SnmpMessage::GetVarbindOid(binding), prefix)) continue;
    const BerNode* value = SnmpMessage::GetVarbindValue(binding);
    if (four_bytes && value->value().size() != 4) continue;
    // Only bindings that passed both tests count: with skip 1 the first match lowers it to 0 and
    // the second is returned.
    if (skip-- == 0) return binding;
  }
  return nullptr;
}

}  // namespace

const char* SnmpCommunity() { return INKHOST_SNMP_COMMUNITY; }

std::uint32_t BigEndianNumber(std::span<const std::uint8_t> bytes) {
  std::uint32_t value = 0;
  // Bytes 01 02 give 258 and no bytes give 0. There is no sign extension, so a single FF gives
  // 255.
  for (std::uint8_t b : bytes) value = value << 8 | b;
  return value;
}

bool SnmpAddNullBinding(SnmpMessage& message, const BinaryData& oid) {
  message.AddVarbind(SnmpMessage::MakeVarbind(oid.data(), oid.length(), kBerNull, nullptr, 0));
  return true;
}

bool SnmpAddIndexedNullBinding(SnmpMessage& message, const BinaryData& oid, std::uint32_t index) {
  // The index goes onto a copy, since the identifier belongs to a set that other requests may use.
  BinaryData indexed = oid;
  AppendSubIdentifier(indexed, index);
  return SnmpAddNullBinding(message, indexed);
}

bool BuildSnmpRequest(int kind, std::uint32_t index, BinaryData& data) {
  // The temporary set lives until the inner call returns, which covers the pointer held in its
  // RequestShape.
  return BuildSnmpRequest(kind, index, data, BuildObjectIds());
}

bool BuildSnmpRequest(int kind, std::uint32_t index, BinaryData& data, const ObjectIds& ids) {
  if (kind == REQ_RAW_DATA) return true;
  const RequestShape shape = RequestFor(kind, ids);
  if (!shape.oid) return false;
  SnmpMessage message;
  // Version 0 on the wire stands for SNMPv1.
  message.version = 0;
  message.pdu_tag = shape.pdu;
  message.SetCommunity(SnmpCommunity());
  if (shape.indexed) SnmpAddIndexedNullBinding(message, *shape.oid, index);
  else SnmpAddNullBinding(message, *shape.oid);
  // Taken only once the kind is known to have a request, and before Encode so that the number is
  // part of the datagram.
  message.request_id = TakeSnmpRequestId();
  // The buffer is written only after this succeeds, so a failure leaves it unchanged.
  if (message.Encode() != 0) return false;
  auto encoded = message.encoded();
  data.Set(encoded.data(), static_cast<int>(encoded.size()));
  return true;
}

bool ParseSnmpReply(const BinaryData& reply, int kind, std::uint32_t* byte_out, BinaryData& payload,
                    std::uint32_t* number_out) {
  return ParseSnmpReply(reply, kind, byte_out, payload, number_out, BuildObjectIds());
}

bool ParseSnmpReply(const BinaryData& reply, int kind, std::uint32_t* byte_out, BinaryData& payload,
                    std::uint32_t* number_out, const ObjectIds& ids) {
  if (kind == REQ_RAW_DATA) {
    payload = reply;
    return true;
  }
  SnmpMessage message;
  message.SetEncoded(reply.data(), static_cast<std::uint32_t>(reply.length()));
  // An SNMPv1 error reply repeats the bindings of the request, so without the status test its NULL
  // value could pass for an answer.
  if (message.Decode() != 0 || message.error_status != 0) return false;
  const BerNode* binding = nullptr;
  if (kind == 8) {
    // An IPv4 address has 4 bytes, so values of other sizes are passed over; the server address is
    // the second choice.
    binding = FindBinding(message, ids.ip_ad_ent_addr, true, 0);
    if (!binding) binding = FindBinding(message, ids.server_address, true, 0);
  } else if (kind == 9) {
    // Takes the second address in the reply, so a reply with only one fails.
    binding = FindBinding(message, ids.ip_ad_ent_addr, true, 1);
  } else if (const BinaryData* prefix = ReplyPrefix(kind, ids)) {
    binding = FindBinding(message, *prefix, kind == 10, 0);
  }
  // Also reached by kinds without a prefix; none of the outputs has been written yet.
  if (!binding) return false;
  auto value = SnmpMessage::GetVarbindValue(binding)->value();
  payload.Set(value.data(), static_cast<int>(value.size()));
  if (byte_out) *byte_out = LastSubIdentifier(SnmpMessage::GetVarbindOid(binding)->value());
  if (number_out && HasNumber(kind)) *number_out = BigEndianNumber(value);
  return true;
}

}  // namespace ipxlink

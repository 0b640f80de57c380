/*
 * Builds the request datagram for each step of a discovery. BuildStepPacket picks by step code
 * between SNMP messages, made from object IDs, and the QNPC and RIRO requests of their codecs; one
 * QNPC request is put together by hand. The helpers share one rule: a request that cannot be built
 * comes back as an empty packet, so a caller has a single thing to test before it sends.
 */
#include "ipxdiscv/discovery_steps.h"

#include <initializer_list>

#include "ber/request_counter.h"
#include "ber/snmp_message.h"
#include "codecs/object_ids.h"
#include "codecs/qnpc_codec.h"
#include "codecs/riro_codec.h"
#include "codecs/snmp_codec.h"

namespace ipxlink {
namespace {

// A null index binds the object IDs as they are; otherwise the index is added to each, which
// points the request at one table row. The request ID has to be set before Encode, since it is
// part of the encoded message.
BinaryData SnmpPacket(std::uint8_t pdu, std::initializer_list<const BinaryData*> oids, const std::uint32_t* index) {
  SnmpMessage message;
  message.version = 0;
  message.pdu_tag = pdu;
  message.SetCommunity(SnmpCommunity());
  for (const BinaryData* oid : oids) {
    if (index) SnmpAddIndexedNullBinding(message, *oid, *index);
    else SnmpAddNullBinding(message, *oid);
  }
  message.request_id = TakeSnmpRequestId();
  BinaryData packet;
  if (message.Encode() != 0) return packet;
  const auto encoded = message.encoded();
  packet.Set(encoded.data(), static_cast<int>(encoded.size()));
  return packet;
}

// A GetNext request for row n is answered with what follows n, so it moves a walk on; a Get
// request is answered with row n itself. Both columns travel in one message, so one reply can give
// the description and the status of a row.
BinaryData WalkPacket(const BinaryData& first, const BinaryData& second, WalkRequest walk, std::uint32_t row) {
  switch (walk) {
    case WalkRequest::kNextRow: return SnmpPacket(kPduGetNextRequest, {&first, &second}, &row);
    case WalkRequest::kOneRow: return SnmpPacket(kPduGetRequest, {&first, &second}, &row);
    case WalkRequest::kFirstRow: break;
  }
  return SnmpPacket(kPduGetNextRequest, {&first, &second}, nullptr);
}

BinaryData QnpcPacket(int kind, std::uint32_t unit) {
  BinaryData packet;
  // Dropping what a failed build may have left keeps half a request from being sent.
  if (!BuildQnpcRequest(kind, unit, packet)) packet.SetLength(0);
  return packet;
}

BinaryData RiroPacket(int kind) {
  BinaryData packet;
  if (!BuildRiroRequest(kind, packet)) packet.SetLength(0);
  return packet;
}

}  // namespace

BinaryData BuildStepPacket(std::uint32_t code, WalkRequest walk, std::uint32_t row) {
  const ObjectIds& ids = BuildObjectIds();
  switch (code) {
    // The address is asked for twice: the reply's second one serves when the first is a loopback
    // address.
    case DISCV_REQ_SNMP_PROBE:
      return SnmpPacket(kPduGetNextRequest, {&ids.sys_descr, &ids.ip_ad_ent_addr, &ids.ip_ad_ent_addr_beyond_loopback},
                        nullptr);
    case DISCV_REQ_SNMP_SERVER_INFO:
      return SnmpPacket(kPduGetNextRequest,
                        {&ids.server_name, &ids.hardware_version, &ids.firmware_version, &ids.netware_mode,
                         &ids.netware_name, &ids.print_server_name, &ids.print_server_port},
                        nullptr);
    case DISCV_REQ_SNMP_MAKER_INFO:
      return SnmpPacket(kPduGetNextRequest,
                        {&ids.server_address, &ids.hardware_version, &ids.firmware_version, &ids.netware_mode,
                         &ids.netware_name, &ids.print_server_name, &ids.print_server_port},
                        nullptr);
    case DISCV_REQ_SNMP_PRINTER_WALK: return WalkPacket(ids.hr_device_descr, ids.hr_printer_status, walk, row);
    case DISCV_REQ_SNMP_PORT_WALK: return WalkPacket(ids.hr_device_descr, ids.status_row, walk, row);
    case DISCV_REQ_QNPC_ADDRESS: return QnpcPacket(8, 0);
    case DISCV_REQ_QNPC_NETWARE: return QnpcPacket(13, 0);
    case DISCV_REQ_QNPC_PRINT_SERVER: return QnpcPacket(15, 0);
    case DISCV_REQ_QNPC_PORTS: {
      BinaryData packet(reinterpret_cast<const std::uint8_t*>("QUARN"), 5);
      // Five letters and nine bytes make a datagram of 14 bytes. The letter is written as an int
      // so that the list has one element type; mixed with the plain zeros it would not compile.
      for (int byte : {int{'Q'}, 0, 0, 0, 1, 0, 0, 0, 0}) packet.AppendByte(static_cast<std::uint8_t>(byte));
      return packet;
    }
    case DISCV_REQ_QNPC_PORT_STATUS: return QnpcPacket(17, row);
    case DISCV_REQ_RIRO_PROBE: return RiroPacket(8);
    case DISCV_REQ_RIRO_STATUS: return RiroPacket(17);
    default: return BinaryData();
  }
}

}  // namespace ipxlink

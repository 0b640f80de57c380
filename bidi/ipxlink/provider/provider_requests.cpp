// The provider's requests on its channel: device-ID and status queries and
// data, each queued as a unicast request under the caller's ID, and the
// receive that hands back their replies or time-outs.
#include <cstring>

#include "bytes/binary_data.h"
#include "codecs/qnpc_codec.h"
#include "codecs/request_kinds.h"
#include "codecs/riro_codec.h"
#include "codecs/snmp_codec.h"
#include "codecs/zev_codec.h"
#include "ipxdiscv/discovery_steps.h"
#include "provider/ipxlink_app.h"

namespace ipxlink {
namespace {

constexpr char kSource[] = "ipxlink";
// A receive waits in slices of this length and looks for a cancel between them.
constexpr DWORD kReceiveSliceMs = 300;

// Each byte is widened before the shift, because shifting a promoted signed int by 24 could reach
// its sign bit.
std::uint32_t BigEndian(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// Turns data in place into the datagram for the protocol: it holds the caller's bytes on entry for
// a send and is empty for a plain query. False means that the protocol has no builder or its
// builder refused.
bool BuildRequest(std::uint32_t protocol, int kind, std::uint32_t value, BinaryData& data) {
  switch (protocol) {
    case PROTOCOL_SNMP: return BuildSnmpRequest(kind, value, data);
    case PROTOCOL_QNPC: return BuildQnpcRequest(kind, value, data);
    case PROTOCOL_RIRO: return BuildRiroRequest(kind, data);
    default: return false;
  }
}

// Only the payload is passed on; the byte and number that the parsers also deliver are dropped. An
// unknown protocol gives false, which APIReceive reports as a time-out.
bool ParseReply(std::uint32_t protocol, const BinaryData& reply, int kind, BinaryData& payload) {
  std::uint32_t byte = 0;
  std::uint32_t number = 0;
  switch (protocol) {
    case PROTOCOL_SNMP: return ParseSnmpReply(reply, kind, &byte, payload, &number);
    case PROTOCOL_QNPC: return ParseQnpcReply(reply, kind, &byte, payload, &number);
    case PROTOCOL_RIRO: return ParseRiroReply(reply, kind, &byte, payload, &number);
    default: return false;
  }
}

}  // namespace

// Finds the device, settles the protocol, builds the datagram and queues it. The lock is held from
// the duplicate check until the request is recorded: a reply can arrive as soon as the request is
// queued, and APIReceive needs this lock to look it up, so it cannot miss the record.
int CIpxlinkApp::QueueProviderRequest(std::uint32_t id, const DeviceAddress* address, int kind,
                                      std::uint32_t protocol, const std::uint8_t* data, int length) {
  CriticalSectionHold guard(pending_lock_);
  // An ID stays taken until APIReceive has handed back its reply or time-out.
  if (pending_.contains(id)) return PROV_RET_BAD_ARGUMENT;
  NodeAddress node{};
  std::memcpy(node.data(), address->bytes, 6);
  DeviceEntry device;
  devices_.Lock();
  DeviceEntry* entry = devices_.Find(node, static_cast<std::int32_t>(BigEndian(address->bytes + 6)),
                                     static_cast<std::int32_t>(BigEndian(address->bytes + 10)), true);
  // The copy is used from here on. Once the table is unlocked the entry may go, so the pointer is
  // afterwards only tested for null.
  if (entry) device.CopyFrom(*entry);
  devices_.Unlock();
  if (!entry) return PROV_RET_UNKNOWN_DEVICE;

  // The caller names no protocol for a device-ID query; the device's table entry supplies one, and
  // 0 means it has none.
  if (kind == REQ_DEVICE_ID) {
    protocol = device.protocols.FindQueryProtocol();
    if (protocol == 0) return PROV_RET_FAILED;
  } else if (kind == REQ_STATUS && !(device.protocols.GetFlags(protocol) & kProtocolAnswersQueries)) {
    return PROV_RET_NO_QUERY_PROTOCOL;
  }
  BinaryData datagram = kind == REQ_RAW_DATA ? BinaryData(data, length) : BinaryData();
  int codec_kind = kind;
  // ZEV travels inside another protocol. The carrier replaces it from here on, so the carrier
  // decides the socket, the outer builder and, through the pending record, the parser of the
  // reply.
  if (protocol == PROTOCOL_ZEV) {
    const std::uint16_t needed = kind == REQ_RAW_DATA ? kProtocolCarriesZevData : kProtocolCarriesZevQueries;
    protocol = device.protocols.FindCarrier(needed);
    if (protocol == 0) return PROV_RET_FAILED;
    if (!BuildZevPayload(kind, datagram)) return PROV_RET_FAILED;
    codec_kind = REQ_ZEV_PASSTHROUGH;
  }
  std::uint32_t value = 0;
  std::uint16_t socket = 0;
  device.GetAttribute(protocol, &value, &socket);
  std::uint16_t destination_socket = 0;
  switch (protocol) {
    case PROTOCOL_SNMP: destination_socket = kSnmpDeviceSocket; break;
    case PROTOCOL_RIRO: destination_socket = kRiroDeviceSocket; break;
    // QNPC's socket comes from the device's own attribute; the other two use fixed ones.
    case PROTOCOL_QNPC: destination_socket = socket; break;
    default: return PROV_RET_FAILED;  // no builder and no socket for it
  }
  if (!BuildRequest(protocol, codec_kind, value, datagram)) return PROV_RET_FAILED;
  // The destination is twelve bytes: network (4), node (6) and socket (2), high byte first, so
  // socket 0x1234 is appended as 12 34.
  BinaryData destination(device.ipx_address.data(), 10);
  destination.AppendByte(static_cast<std::uint8_t>(destination_socket >> 8));
  destination.AppendByte(static_cast<std::uint8_t>(destination_socket & 0xFF));
  // After a cancel the channel is closed, and requests fail here until APIGetProviderInfo opens
  // another.
  if (!channel_open_ ||
      !socket_->QueueRequest(channel_, id, kRequestExpectsReply, destination, datagram,
                             static_cast<int>(settings_.ucast_retry), static_cast<int>(settings_.ucast_timeout)))
    return PROV_RET_FAILED;
  // Chooses how the reply will be parsed. Data sent over ZEV is remembered as a pass-through; a
  // status query over ZEV stays REQ_STATUS, although it was built as a pass-through.
  const std::uint32_t pending_kind = kind == REQ_RAW_DATA && codec_kind == REQ_ZEV_PASSTHROUGH
                                         ? static_cast<std::uint32_t>(REQ_ZEV_PASSTHROUGH)
                                         : static_cast<std::uint32_t>(kind);
  pending_[id] = PendingRequest{id, pending_kind, protocol};
  // Data returns the length of the datagram as built, not the length the caller passed; queries
  // return 0.
  return kind == REQ_RAW_DATA ? datagram.length() : 0;
}

int CIpxlinkApp::APIDeviceIDRequest(std::uint32_t id, const DeviceAddress* address) {
  if (!address) return PROV_RET_BAD_ARGUMENT;
  KLTRACE(trace(), 128, kSource, "BEGIN KLPDeviceIDRequest( ID=%u, pAddress=%s )", id,
          BinaryData(address->bytes, kDeviceAddressSize).HexText(0, 0).c_str());
  // Protocol 0 is a placeholder that QueueProviderRequest replaces.
  const int result = QueueProviderRequest(id, address, REQ_DEVICE_ID, 0, nullptr, 0);
  KLTRACE(trace(), 128, kSource, "END KLPDeviceIDRequest() = %d", result);
  return result;
}

int CIpxlinkApp::APIStatusRequest(std::uint32_t id, const DeviceAddress* address, std::uint32_t protocol) {
  if (!address) return PROV_RET_BAD_ARGUMENT;
  KLTRACE(trace(), 128, kSource, "BEGIN KLPStatusRequest( ID=%u, pAddress=%s, channel=%X )", id,
          BinaryData(address->bytes, kDeviceAddressSize).HexText(0, 0).c_str(), protocol);
  const int result = QueueProviderRequest(id, address, REQ_STATUS, protocol, nullptr, 0);
  KLTRACE(trace(), 128, kSource, "END KLPStatusRequest() = %d", result);
  return result;
}

int CIpxlinkApp::APISend(std::uint32_t id, const DeviceAddress* address, std::uint32_t protocol,
                         const std::uint8_t* data, int length) {
  if (!address || !data) return PROV_RET_BAD_ARGUMENT;
  KLTRACE(trace(), 128, kSource, "BEGIN KLPSend( ID=%u, pAddress=%s, channel=%X )", id,
          BinaryData(address->bytes, kDeviceAddressSize).HexText(0, 0).c_str(), protocol);
  // A negative length is traced as 0, as the cast would turn it into a huge count.
  trace().Dump(1, kSource, __LINE__, data, static_cast<DWORD>(length > 0 ? length : 0));
  const int result = length <= 0 ? PROV_RET_BAD_ARGUMENT
                                 : QueueProviderRequest(id, address, REQ_RAW_DATA, protocol, data, length);
  KLTRACE(trace(), 128, kSource, "END KLPSend() = %d", result);
  return result;
}

// Blocks until a reply, a time-out or a cancel, and names the request through id. A reply too
// large for the buffer is kept: for 300 bytes and a buffer of 256, *length becomes 300 and
// PROV_RET_BUFFER_TOO_SMALL is returned, and a second call with 300 copies the same reply without
// waiting. On success the byte count is the return value.
int CIpxlinkApp::APIReceive(std::uint32_t* id, std::uint8_t* buffer, int* length) {
  if (!id || !buffer || !length || *length < 0) return PROV_RET_BAD_ARGUMENT;
  KLTRACE(trace(), 128, kSource, "BEGIN KLPReceive( datalen=%d )", *length);
  int result = PROV_RET_FAILED;
  if (!kept_) {
    std::uint32_t request_id = 0;
    std::uint32_t status = 0;
    BinaryData source;
    BinaryData reply;
    // There is no overall time limit; a quiet channel keeps the loop going until a cancel.
    for (;;) {
      std::uint32_t channel = 0;
      {
        CriticalSectionHold guard(pending_lock_);
        if (!channel_open_) {
          // The channel was closed by a cancel: nothing can come on it.
          cancel_event_.ResetEvent();
          KLTRACE(trace(), 128, kSource, "END KLPReceive( ID=%u ) = %d", *id, PROV_RET_CANCELLED);
          return PROV_RET_CANCELLED;
        }
        channel = channel_;
      }
      // Waits outside the lock, so that requests can be queued and a cancel can get in meanwhile.
      if (socket_->WaitReply(channel, &request_id, &status, &source, &reply, kReceiveSliceMs)) break;
      CriticalSectionHold guard(pending_lock_);
      // A zero wait only looks at the event. A reply that ended the slice has already left the
      // loop, so it is delivered even if a cancel came at the same time.
      if (WaitForSingleObject(cancel_event_, 0) == WAIT_OBJECT_0) {
        cancel_event_.ResetEvent();
        KLTRACE(trace(), 128, kSource, "END KLPReceive( ID=%u ) = %d", *id, PROV_RET_CANCELLED);
        return PROV_RET_CANCELLED;
      }
    }
    // Used when the reply's ID is not in the pending table: it is parsed as raw SNMP data and
    // reported under ID 0.
    PendingRequest request{0, static_cast<std::uint32_t>(REQ_RAW_DATA), PROTOCOL_SNMP};
    {
      CriticalSectionHold guard(pending_lock_);
      if (auto found = pending_.find(request_id); found != pending_.end()) {
        request = found->second;
        // Removed before the status is checked, so a time-out frees the ID for reuse as an answer
        // does.
        pending_.erase(found);
      }
    }
    *id = request.id;
    // The caller learns from id which request timed out; *length is 0.
    if (status != kStatusAnswered) {
      *length = 0;
      kept_ = false;
      KLTRACE(trace(), 128, kSource, "in CIpxlinkApp::APIReceive() Timeout !");
      KLTRACE(trace(), 128, kSource, "END KLPReceive( ID=%u ) = %d", *id, PROV_RET_FAILED);
      return PROV_RET_FAILED;
    }
    BinaryData payload;
    if (!ParseReply(request.protocol, reply, static_cast<int>(request.kind), payload)) {
      // Nothing to return in the reply: answered as a time-out is.
      *length = 0;
      kept_ = false;
      KLTRACE(trace(), 128, kSource, "END KLPReceive( ID=%u ) = %d", *id, PROV_RET_FAILED);
      return PROV_RET_FAILED;
    }
    // Stored even when it fits, so the copy below serves new and kept replies alike; kept_ alone
    // decides whether the next call returns it again.
    kept_reply_ = payload;
    kept_request_ = request;
  } else {
    *id = kept_request_.id;
  }
  // An empty payload fits any buffer, even one of length 0, and returns 0.
  if (*length < kept_reply_.length()) {
    *length = kept_reply_.length();
    kept_ = true;
    result = PROV_RET_BUFFER_TOO_SMALL;
  } else {
    std::memcpy(buffer, kept_reply_.data(), static_cast<std::size_t>(kept_reply_.length()));
    kept_ = false;
    result = kept_reply_.length();
    trace().Dump(1, kSource, __LINE__, buffer, static_cast<DWORD>(result));
  }
  KLTRACE(trace(), 128, kSource, "END KLPReceive( ID=%u ) = %d", *id, result);
  return result;
}

// Ends a waiting receive and closes the channel. Event and flag change together under the lock, so
// a receive sees either the set event or the closed channel.
int CIpxlinkApp::APIReceiveCancel() {
  KLTRACE(trace(), 128, kSource, "BEGIN KLPReceiveCancel()");
  std::uint32_t channel = 0;
  {
    CriticalSectionHold guard(pending_lock_);
    cancel_event_.SetEvent();
    // A repeated cancel finds the channel already closed, gets 0 and does not close it twice.
    channel = channel_open_ ? channel_ : 0;
    channel_open_ = false;
  }
  // Called after the lock is released, so a receive or request that needs the lock is not held up
  // by the close.
  if (channel != 0) socket_->CloseChannel(channel);
  KLTRACE(trace(), 128, kSource, "END KLPReceiveCancel() = %d", 0);
  return 0;
}

}  // namespace ipxlink

/*
 * Turns routes, services and networks into the payload bytes of RIP, SAP and diagnostic answers,
 * and reads requests to see what they ask. The writers append big-endian fields to a byte vector
 * and clip names and counts to their fixed fields. The readers check sizes before they index and
 * report bytes that do not fit as false or nullopt. For SNMP, a small BER reader steps from item
 * to item up to the request-id, so that a prepared reply can take over the asker's id. No state is
 * shared between calls.
 */
#include "services.h"

#include <algorithm>

namespace ipxnet {
namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A BER item at offset: its tag, the offset of its content and its length;
// nullopt when it does not lie inside the bytes (short-form and up to four
// length bytes).
struct Item {
  std::uint8_t tag;
  std::size_t content;
  std::size_t length;
};
// The bytes 30 82 01 05 at offset 0 give tag 30, content 4 and length 0x105 = 261, provided that
// 261 bytes follow.
std::optional<Item> ReadItem(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (offset + 2 > bytes.size()) return std::nullopt;
  Item item{bytes[offset], offset + 2, bytes[offset + 1]};
  if (item.length & 0x80) {
    const std::size_t count = item.length & 0x7F;
    if (count == 0 || count > 4 || offset + 2 + count > bytes.size()) return std::nullopt;
    item.length = 0;
    for (std::size_t i = 0; i < count; ++i) item.length = item.length << 8 | bytes[offset + 2 + i];
    item.content = offset + 2 + count;
  }
  // Content never exceeds the size here, so the subtraction cannot wrap, as adding a huge length
  // to the offset could.
  if (item.length > bytes.size() - item.content) return std::nullopt;
  return item;
}

}  // namespace

bool IsRipGeneralRequest(std::span<const std::uint8_t> payload) {
  return payload.size() >= 6 && payload[0] == 0 && payload[1] == 1 && payload[2] == 0xFF && payload[3] == 0xFF &&
         payload[4] == 0xFF && payload[5] == 0xFF;
}

std::vector<std::uint8_t> RipResponse(const std::vector<Route>& routes) {
  std::vector<std::uint8_t> out;
  Put16(out, 2);
  for (const auto& route : routes) {
    Put32(out, route.network);
    Put16(out, route.hops);
    Put16(out, route.ticks);
  }
  return out;
}

std::optional<SapQuery> ReadSapQuery(std::span<const std::uint8_t> payload) {
  if (payload.size() < 4) return std::nullopt;
  SapQuery query{static_cast<std::uint16_t>(payload[0] << 8 | payload[1]),
                 static_cast<std::uint16_t>(payload[2] << 8 | payload[3])};
  if (query.operation != 1 && query.operation != 3) return std::nullopt;
  return query;
}

std::vector<std::vector<std::uint8_t>> SapResponses(std::uint16_t operation, const std::vector<Service>& services) {
  std::vector<std::vector<std::uint8_t>> packets;
  // Nine services make packets of 7 and 2 entries; an empty list makes no packet at all.
  for (std::size_t first = 0; first < services.size(); first += kSapEntriesPerPacket) {
    std::vector<std::uint8_t> out;
    Put16(out, operation);
    for (std::size_t i = first; i < std::min(services.size(), first + kSapEntriesPerPacket); ++i) {
      const Service& service = services[i];
      Put16(out, service.type);
      std::vector<std::uint8_t> name(48, 0);
      // Copying at most 47 characters keeps the last of the 48 bytes zero, so a reader always
      // finds the name's end.
      std::copy_n(service.name.begin(), std::min<std::size_t>(service.name.size(), 47), name.begin());
      out.insert(out.end(), name.begin(), name.end());
      Put32(out, service.address.network);
      out.insert(out.end(), service.address.node.begin(), service.address.node.end());
      Put16(out, service.address.socket);
      Put16(out, service.hops);
    }
    packets.push_back(std::move(out));
  }
  return packets;
}

std::vector<std::uint8_t> DiagnosticResponse(const std::vector<DiagnosticNetwork>& networks) {
  std::vector<std::uint8_t> out{1, 0, 0, 0};  // version 1.0, no SPX diagnostic socket
  const std::uint8_t components[] = {0, 1, 6};
  out.push_back(sizeof components);
  out.insert(out.end(), std::begin(components), std::end(components));
  // The count is one byte, so it and the loop below stop at the same 255 networks.
  out.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(networks.size(), 255)));
  for (std::size_t i = 0; i < std::min<std::size_t>(networks.size(), 255); ++i) {
    out.push_back(0);  // a LAN board
    Put32(out, networks[i].network);
    out.insert(out.end(), networks[i].node.begin(), networks[i].node.end());
  }
  return out;
}

// A nested item starts at its parent's content, a following one at the previous content plus
// length.
std::optional<std::size_t> SnmpRequestIdOffset(std::span<const std::uint8_t> message) {
  auto sequence = ReadItem(message, 0);
  if (!sequence || sequence->tag != 0x30) return std::nullopt;
  auto version = ReadItem(message, sequence->content);
  if (!version || version->tag != 0x02) return std::nullopt;
  auto community = ReadItem(message, version->content + version->length);
  if (!community || community->tag != 0x04) return std::nullopt;
  auto pdu = ReadItem(message, community->content + community->length);
  // The mask ignores the low five tag bits, so requests (A0, A1) and responses (A2) all pass.
  if (!pdu || (pdu->tag & 0xE0) != 0xA0) return std::nullopt;
  auto request_id = ReadItem(message, pdu->content);
  if (!request_id || request_id->tag != 0x02 || request_id->length != 1) return std::nullopt;
  return request_id->content;
}

std::vector<std::uint8_t> WithRequestId(std::vector<std::uint8_t> reply, std::span<const std::uint8_t> request) {
  auto from = SnmpRequestIdOffset(request);
  auto to = SnmpRequestIdOffset(reply);
  // Both fields are one byte wide, so the overwrite changes no enclosing BER length.
  if (from && to) reply[*to] = request[*from];
  return reply;
}

}  // namespace ipxnet

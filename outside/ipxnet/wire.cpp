/*
 * Turns IPX packets and hub control messages into bytes and back, and addresses into text and
 * back. Numbers go out high byte first. Incoming bytes pass a size check before any field is read:
 * CheckFrame does this for ReadPacket, and ControlSize for ReadControl. The small read and write
 * helpers check nothing themselves and rely on that order.
 */
#include "wire.h"

#include <cstdio>
#include <cstring>

namespace ipxnet {
namespace {

// A frame that CheckFrame accepts begins with FF FF, so the same bytes cannot be both a sound
// frame and a control message.
constexpr std::uint8_t kMagic[4] = {'I', 'P', 'X', 'H'};

std::uint32_t Read32(const std::uint8_t* p) {
  // The casts come before the shifts because a byte is promoted to signed int, where a value of 80
  // or more shifted by 24 would reach the sign bit.
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
std::uint16_t Read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

void Write32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void Write16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Needs 12 readable bytes: network at 0, node at 4, socket at 10. WriteAddress must keep the same
// order.
IpxAddress ReadAddress(const std::uint8_t* p) {
  IpxAddress a;
  a.network = Read32(p);
  std::memcpy(a.node.data(), p + 4, 6);
  a.socket = Read16(p + 10);
  return a;
}
void WriteAddress(std::vector<std::uint8_t>& out, const IpxAddress& a) {
  Write32(out, a.network);
  out.insert(out.end(), a.node.begin(), a.node.end());
  Write16(out, a.socket);
}

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Gives the exact length of a message: 5 bytes for the magic and the operation, plus its fields.
// Bound, for example, has 4 + 6 + 2 = 12. Zero means an unknown operation. A changed layout must
// be changed here, in ReadControl and in WriteControl together.
std::size_t ControlSize(std::uint8_t op) {
  switch (op) {
    case kControlBind:
    case kControlUnbind:
    case kControlRefused: return 5 + 8;
    case kControlBound: return 5 + 12;
    case kControlRoute: return 5 + 6;
    case kControlRouted: return 5 + 4;
    default: return 0;
  }
}

}  // namespace

FrameFault CheckFrame(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kIpxHeader) return FrameFault::kShort;
  // The length field must equal the number of bytes received, so padding after the packet is a
  // fault too. The size test above has to come first, as this reads bytes 2 and 3.
  if (Read16(bytes.data() + 2) != bytes.size()) return FrameFault::kLength;
  // FFFF is the only value accepted; no sum is computed over the packet.
  if (Read16(bytes.data()) != 0xFFFF) return FrameFault::kChecksum;
  return FrameFault::kNone;
}

std::vector<std::uint8_t> WritePacket(const IpxPacket& packet) {
  std::vector<std::uint8_t> out;
  Write16(out, 0xFFFF);
  // The length counts the header as well: a payload of 10 bytes is written as 40, or 00 28.
  Write16(out, static_cast<std::uint16_t>(kIpxHeader + packet.payload.size()));
  out.push_back(packet.transport_control);
  out.push_back(packet.type);
  WriteAddress(out, packet.destination);
  WriteAddress(out, packet.source);
  out.insert(out.end(), packet.payload.begin(), packet.payload.end());
  return out;
}

std::optional<IpxPacket> ReadPacket(std::span<const std::uint8_t> bytes) {
  if (CheckFrame(bytes) != FrameFault::kNone) return std::nullopt;
  IpxPacket packet;
  packet.transport_control = bytes[4];
  packet.type = bytes[5];
  // The destination takes bytes 6 to 17 and the source 18 to 29, which ends exactly at the 30-byte
  // header. A packet with nothing after it gets an empty payload.
  packet.destination = ReadAddress(bytes.data() + 6);
  packet.source = ReadAddress(bytes.data() + 18);
  packet.payload.assign(bytes.begin() + kIpxHeader, bytes.end());
  return packet;
}

// Looks only at the magic and the presence of an operation byte, so a message can pass here and
// still be refused by ReadControl.
bool IsControl(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 5 && std::memcmp(bytes.data(), kMagic, 4) == 0;
}

std::optional<ControlMessage> ReadControl(std::span<const std::uint8_t> bytes) {
  if (!IsControl(bytes)) return std::nullopt;
  ControlMessage m;
  m.operation = bytes[4];
  const std::size_t size = ControlSize(m.operation);
  // After this test, the fixed offsets below stay inside the message. Fields that the operation
  // does not carry keep their zero defaults.
  if (size == 0 || bytes.size() != size) return std::nullopt;
  const std::uint8_t* p = bytes.data() + 5;
  switch (m.operation) {
    case kControlBind:
    case kControlUnbind:
    case kControlRefused:
      std::memcpy(m.node.data(), p, 6);
      m.socket = Read16(p + 6);
      break;
    case kControlBound:
      m.network = Read32(p);
      std::memcpy(m.node.data(), p + 4, 6);
      m.socket = Read16(p + 10);
      break;
    case kControlRoute:
      m.network = Read32(p);
      m.hops = Read16(p + 4);
      break;
    case kControlRouted: m.network = Read32(p); break;
  }
  return m;
}

// An unknown operation yields just the 5 leading bytes, which ReadControl refuses.
std::vector<std::uint8_t> WriteControl(const ControlMessage& m) {
  std::vector<std::uint8_t> out(std::begin(kMagic), std::end(kMagic));
  out.push_back(m.operation);
  switch (m.operation) {
    case kControlBind:
    case kControlUnbind:
    case kControlRefused:
      out.insert(out.end(), m.node.begin(), m.node.end());
      Write16(out, m.socket);
      break;
    case kControlBound:
      Write32(out, m.network);
      out.insert(out.end(), m.node.begin(), m.node.end());
      Write16(out, m.socket);
      break;
    case kControlRoute:
      Write32(out, m.network);
      Write16(out, m.hops);
      break;
    case kControlRouted: Write32(out, m.network); break;
  }
  return out;
}

std::optional<std::uint32_t> ParseHex(const std::string& text, std::size_t digits) {
  // The width must match exactly, so leading zeros are required: BEEF is refused where 8 digits
  // are asked for. More than 8 digits would not fit the 32-bit result.
  if (text.size() != digits || digits > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    const int d = Digit(c);
    if (d < 0) return std::nullopt;
    // Each digit moves the earlier ones up four bits: "2102" goes through 2, 21, 210 and 2102 in
    // hex.
    value = value << 4 | static_cast<std::uint32_t>(d);
  }
  return value;
}

// Checks form only; the broadcast node FFFFFFFFFFFF parses like any other.
std::optional<Node> ParseNodeText(const std::string& text) {
  if (text.size() != 12) return std::nullopt;
  Node node{};
  for (std::size_t i = 0; i < 6; ++i) {
    auto byte = ParseHex(text.substr(2 * i, 2), 2);
    if (!byte) return std::nullopt;
    node[i] = static_cast<std::uint8_t>(*byte);
  }
  return node;
}

std::optional<IpxAddress> ParseAddress(const std::string& text) {
  // 8 + 1 + 12 + 1 + 4 characters make 26, with the colons at 8 and 21. The length is tested first
  // so that both positions exist.
  if (text.size() != 26 || text[8] != ':' || text[21] != ':') return std::nullopt;
  auto network = ParseHex(text.substr(0, 8), 8);
  auto node = ParseNodeText(text.substr(9, 12));
  auto socket = ParseHex(text.substr(22, 4), 4);
  if (!network || !node || !socket) return std::nullopt;
  return IpxAddress{*network, *node, static_cast<std::uint16_t>(*socket)};
}

// Produces the form ParseAddress reads, with upper-case digits. Its 26 characters and the closing
// zero fit the buffer of 32.
std::string AddressText(const IpxAddress& a) {
  char text[32];
  std::snprintf(text, sizeof text, "%08X:%02X%02X%02X%02X%02X%02X:%04X", a.network, a.node[0], a.node[1], a.node[2],
                a.node[3], a.node[4], a.node[5], a.socket);
  return text;
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  // Two digits and the zero that snprintf adds. The bytes F6 06 become "F606", with nothing
  // between them, and no bytes give an empty string.
  char two[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    text += two;
  }
  return text;
}

}  // namespace ipxnet

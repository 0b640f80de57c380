// The client side's own reading of the agent's formats, written from their
// byte tables alone: the mailslot piece (kind u16, packet id, index, count,
// name behind one length byte, data behind two) and the request or reply
// (id, target behind one length byte, command, param, data behind two).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sharelink {

using Bytes = std::vector<std::uint8_t>;

struct Piece {
  std::uint16_t kind = 0;  // 0 data, 1 ACK, 2 stop
  std::uint32_t packet_id = 0;
  std::uint32_t index = 0;
  std::uint32_t count = 0;
  std::string computer;
  Bytes data;
};

struct Message {
  std::uint32_t id = 0;
  std::string target;
  std::uint32_t command = 0;
  std::int32_t param = 0;
  Bytes data;
};

Bytes WritePiece(const Piece& piece);
std::optional<Piece> ReadPiece(const std::uint8_t* bytes, std::size_t length);
Bytes WriteMessage(const Message& message);
std::optional<Message> ReadMessage(const Bytes& bytes);

// The pieces of one packet, each message at most max_length bytes.
std::vector<Piece> CutPacket(std::uint32_t packet_id, const std::string& own_computer, const Bytes& packet,
                             std::size_t max_length);

}  // namespace sharelink

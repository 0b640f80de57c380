// sharelink's reading of what arrives in its mailslot: a series of
// [u16 length][message]; nothing may crash, and a reply is only ever handed
// over once per sender and packet id.
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "reply_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sharelink::ReplyReader reader(7);
  std::set<std::pair<std::string, std::uint32_t>> handed;
  std::size_t at = 0;
  while (at + 2 <= size) {
    std::size_t length = data[at] | (data[at + 1] << 8);
    at += 2;
    if (length > size - at) length = size - at;
    auto outcome = reader.Read(data + at, length);
    if (outcome.reply) {
      auto piece = sharelink::ReadPiece(data + at, length);
      if (!piece || !handed.insert({piece->computer, piece->packet_id}).second) __builtin_trap();
    }
    at += length;
  }
  return 0;
}

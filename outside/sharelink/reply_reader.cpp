#include "reply_reader.h"

namespace sharelink {

ReplyReader::Outcome ReplyReader::Read(const std::uint8_t* bytes, std::size_t length) {
  Outcome outcome;
  auto piece = ReadPiece(bytes, length);
  if (!piece) return outcome;
  if (piece->kind == 1) {
    outcome.acked_ours = piece->packet_id == our_packet_id_;
    return outcome;
  }
  if (piece->kind != 0 || piece->count == 0 || piece->index >= piece->count || piece->count > 1024) return outcome;
  const auto key = std::make_pair(piece->computer, piece->packet_id);
  if (complete_.count(key)) {
    outcome.ack_to_send = key;
    return outcome;
  }
  Partial& partial = partial_[key];
  if (partial.count == 0) partial.count = piece->count;
  if (piece->index >= partial.count) return outcome;
  partial.pieces.emplace(piece->index, std::move(piece->data));
  if (partial.pieces.size() < partial.count) return outcome;
  Bytes whole;
  for (auto& [index, data] : partial.pieces) whole.insert(whole.end(), data.begin(), data.end());
  partial_.erase(key);
  complete_.insert(key);
  outcome.ack_to_send = key;
  outcome.reply = ReadMessage(whole);
  return outcome;
}

}  // namespace sharelink

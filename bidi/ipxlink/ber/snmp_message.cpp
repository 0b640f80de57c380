/*
 * Turns the fields of an SNMP message into BER bytes and reads such bytes back into the fields.
 * For sending, bindings gather in built_bindings_, and Encode measures every part before it writes
 * them all into one buffer. For receiving, SetEncoded stores the bytes and Decode reads a tree
 * over them, with decoded_bindings_ pointing into that tree. The tree depends on encoded_, so it
 * has to be freed before those bytes change. Bindings() picks the list that the lookup methods
 * work on.
 */
#include "ber/snmp_message.h"

#include <cstring>

namespace ipxlink {
namespace {

// Size of a BER length field: one byte below 0x80, otherwise a count byte and k length bytes. So
// 0x7F takes 1, 0x80 takes 2 and 300 takes 3.
std::size_t LengthBytes(std::size_t length) {
  if (length < 0x80) return 1;
  std::size_t k = 1;
  while (k < 4 && (length >> (8 * k)) != 0) ++k;
  return k + 1;
}

// Encode sizes its buffer with LengthBytes, so BerLength has to give the same number of bytes
// here.
std::uint8_t* PutHeader(std::uint8_t* out, std::uint8_t tag, std::size_t length) {
  BerLength encoded(static_cast<int>(length));
  *out++ = tag;
  std::memcpy(out, encoded.bytes(), encoded.used());
  return out + encoded.used();
}

// Always 3 bytes long; the constants 9 and 3 in Encode count on that.
std::uint8_t* PutByteInteger(std::uint8_t* out, std::uint8_t value) {
  out[0] = kBerInteger;
  out[1] = 1;
  out[2] = value;
  return out + 3;
}

bool ByteInteger(const BerNode& node, std::uint8_t& value) {
  if (node.tag() != kBerInteger || node.value().size() != 1) return false;
  value = node.value()[0];
  return true;
}

}  // namespace

void SnmpMessage::Init() {
  version = pdu_tag = request_id = error_status = error_index = 0;
  community_.clear();
  built_bindings_.reset();
  decoded_.Free();
  decoded_bindings_ = nullptr;
  encoded_.clear();
}

void SnmpMessage::SetEncoded(const std::uint8_t* p, std::uint32_t n) {
  // A tree read from the old bytes would look into the new ones.
  decoded_.Free();
  decoded_bindings_ = nullptr;
  if (p && n > 0) encoded_.assign(p, p + n);
  else encoded_.clear();
}

void SnmpMessage::CreateVarbindList() {
  // A decoded message that has bindings keeps them; nothing is built then.
  if (!Bindings()) built_bindings_.emplace(kBerSequence, BerLength(0), nullptr, 0);
}

void SnmpMessage::AddVarbind(BerNode binding) {
  if (!built_bindings_) {
    // Bindings of a decoded message are read-only; a message to be sent starts afresh.
    decoded_.Free();
    decoded_bindings_ = nullptr;
    built_bindings_.emplace(kBerSequence, BerLength(0), nullptr, 0);
  }
  built_bindings_->AddChild(std::move(binding));
}

int SnmpMessage::Encode() {
  // On failure the old bytes go too, so that encoded() cannot pass off an earlier message as this
  // one.
  if (!built_bindings_ || !built_bindings_->CanEncode()) {
    encoded_.clear();
    return -1;
  }
  // Sizes are worked out from the inside out, because each header states the length of what
  // follows it. With a community of 6 bytes and bindings of 20, pdu_content is 29, pdu 31,
  // community 8, message_content 42 and the buffer 44 bytes.
  const std::size_t bindings = static_cast<std::size_t>(built_bindings_->ComputeLength());
  // The 9 is three INTEGERs of 3 bytes: request id, error status and error index.
  const std::size_t pdu_content = 9 + bindings;
  const std::size_t pdu = 1 + LengthBytes(pdu_content) + pdu_content;
  const std::size_t community = 1 + LengthBytes(community_.size()) + community_.size();
  const std::size_t message_content = 3 + community + pdu;
  // A fresh buffer, as every request gets: what was sent before stays untouched.
  std::vector<std::uint8_t> encoded(1 + LengthBytes(message_content) + message_content);
  std::uint8_t* out = PutHeader(encoded.data(), kBerSequence, message_content);
  out = PutByteInteger(out, version);
  out = PutHeader(out, kBerOctetString, community_.size());
  if (!community_.empty()) std::memcpy(out, community_.data(), community_.size());
  out += community_.size();
  out = PutHeader(out, pdu_tag, pdu_content);
  out = PutByteInteger(out, request_id);
  out = PutByteInteger(out, error_status);
  out = PutByteInteger(out, error_index);
  built_bindings_->WriteTo(out);
  encoded_.swap(encoded);
  return 0;
}

int SnmpMessage::Decode() {
  // Bindings() prefers the built list, which would otherwise hide the decoded one.
  built_bindings_.reset();
  decoded_.Free();
  decoded_bindings_ = nullptr;
  auto fail = [this] {
    decoded_.Free();
    decoded_bindings_ = nullptr;
    return -1;
  };
  // The tree is read in place, inside the message's own copy of the bytes.
  if (decoded_.DecodeInPlace(encoded_.data(), static_cast<int>(encoded_.size()), arena_) <= 0) return fail();
  const auto& items = decoded_.children();
  if (decoded_.tag() != kBerSequence || items.size() < 3) return fail();
  std::uint8_t new_version = 0;
  if (!ByteInteger(items[0], new_version)) return fail();
  if (items[1].tag() != kBerOctetString) return fail();
  const BerNode& pdu = items[2];
  // Tests just bits 7 and 5: 0xA2 passes, as does 0xE2, while 0x30 does not.
  if ((pdu.tag() & 0xA0) != 0xA0) return fail();
  const auto& fields = pdu.children();
  std::uint8_t id = 0, status = 0, index = 0;
  if (fields.size() < 3 || !ByteInteger(fields[0], id) || !ByteInteger(fields[1], status) ||
      !ByteInteger(fields[2], index))
    return fail();
  // A PDU of three fields still decodes; the message then has no bindings.
  if (fields.size() >= 4) {
    if (fields[3].tag() != kBerSequence) return fail();
    decoded_bindings_ = &fields[3];
  }
  // Fields are set only after all checks have passed, so a failed Decode leaves the earlier
  // numbers and community in place.
  version = new_version;
  auto community = items[1].value();
  community_.assign(reinterpret_cast<const char*>(community.data()), community.size());
  // Cuts the community at its first zero byte.
  community_.resize(std::strlen(community_.c_str()));
  pdu_tag = pdu.tag();
  request_id = id;
  error_status = status;
  error_index = index;
  return 0;
}

const BerNode* SnmpMessage::Bindings() const {
  return built_bindings_ ? &*built_bindings_ : decoded_bindings_;
}

int SnmpMessage::VarbindCount() const {
  const BerNode* bindings = Bindings();
  return bindings ? static_cast<int>(bindings->children().size()) : 0;
}

const BerNode* SnmpMessage::GetVarbind(int index) const {
  const BerNode* bindings = Bindings();
  // The index is checked as a signed number before the cast, as -1 would become a huge position.
  if (!bindings || index < 0 || index >= static_cast<int>(bindings->children().size())) return nullptr;
  return &bindings->children()[static_cast<std::size_t>(index)];
}

BerNode SnmpMessage::MakeVarbind(const std::uint8_t* oid, int oid_length, std::uint8_t value_tag,
                                 const std::uint8_t* value, int value_length) {
  BerNode binding(kBerSequence, BerLength(0), nullptr, 0);
  binding.AddChild(BerNode(kBerObjectIdentifier, BerLength(0), oid, oid_length));
  binding.AddChild(BerNode(value_tag, BerLength(0), value, value_length));
  // Runs after both children are in, so that the lengths cover them.
  binding.ComputeLength();
  return binding;
}

const BerNode* SnmpMessage::GetVarbindOid(const BerNode* binding) {
  if (!binding || binding->children().empty()) return nullptr;
  const BerNode& first = binding->children().front();
  return first.tag() == kBerObjectIdentifier ? &first : nullptr;
}

// With a single child this is the same item that GetVarbindOid looks at.
const BerNode* SnmpMessage::GetVarbindValue(const BerNode* binding) {
  if (!binding || binding->children().empty()) return nullptr;
  return &binding->children().back();
}

}  // namespace ipxlink

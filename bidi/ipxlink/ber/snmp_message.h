// One SNMPv1 message laid out as BER items: version, community, and a PDU of
// request-id, error status, error index and the variable bindings. The
// version and the three PDU numbers each travel as an INTEGER of exactly one
// content byte, so 0x80-0xFF go out as negative INTEGERs and are read back
// the same way; a reply whose number has another size is not decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ber/ber_node.h"

namespace ipxlink {

constexpr std::uint8_t kPduGetRequest = 0xA0;
constexpr std::uint8_t kPduGetNextRequest = 0xA1;
constexpr std::uint8_t kPduGetResponse = 0xA2;
constexpr std::uint8_t kBerSequence = 0x30;
constexpr std::uint8_t kBerInteger = 0x02;
constexpr std::uint8_t kBerOctetString = 0x04;
constexpr std::uint8_t kBerNull = 0x05;
constexpr std::uint8_t kBerObjectIdentifier = 0x06;

class SnmpMessage {
 public:
  SnmpMessage() { Init(); }
  SnmpMessage(const SnmpMessage&) = delete;
  SnmpMessage& operator=(const SnmpMessage&) = delete;

  // Numbers 0, community empty, no bindings, no encoded bytes.
  void Init();
  void Clear() { Init(); }
  void SetCommunity(std::string_view community) { community_ = community; }
  // Replaces the encoded bytes with a copy of the n bytes (before Decode).
  void SetEncoded(const std::uint8_t* p, std::uint32_t n);
  // Gives a message without bindings an empty bindings SEQUENCE.
  void CreateVarbindList();
  // Appends the binding (creating the bindings SEQUENCE when there is none).
  void AddVarbind(BerNode binding);
  // Builds the encoded bytes from the fields: 0, or -1 (nothing encoded) when
  // there are no bindings or a binding holds a value that cannot be encoded.
  int Encode();
  // Reads the encoded bytes into the fields: 0, or -1 for malformed input
  // (the message then keeps no bindings). Version, community and PDU tag are
  // not judged here.
  int Decode();

  // The binding at the position, or null past the last one.
  const BerNode* GetVarbind(int index) const;
  int VarbindCount() const;

  // A SEQUENCE of an OBJECT IDENTIFIER holding the oid content bytes and an
  // item of value_tag holding the value bytes, its lengths computed. (The
  // message encodes it with the rest; BerNode::Encode gives its own bytes.)
  static BerNode MakeVarbind(const std::uint8_t* oid, int oid_length, std::uint8_t value_tag,
                             const std::uint8_t* value, int value_length);
  // The binding's first child when its tag is 0x06, else null.
  static const BerNode* GetVarbindOid(const BerNode* binding);
  // The binding's last child, whatever its tag; null without children.
  static const BerNode* GetVarbindValue(const BerNode* binding);

  std::uint8_t version = 0;
  std::uint8_t pdu_tag = 0;
  std::uint8_t request_id = 0;
  std::uint8_t error_status = 0;
  std::uint8_t error_index = 0;
  const std::string& community() const { return community_; }
  std::span<const std::uint8_t> encoded() const { return encoded_; }

 private:
  const BerNode* Bindings() const;

  std::string community_;
  std::optional<BerNode> built_bindings_;    // bindings added for sending
  std::vector<BerNode> arena_;               // the nodes below decoded_
  BerNode decoded_;                          // the whole message as received
  const BerNode* decoded_bindings_ = nullptr;
  std::vector<std::uint8_t> encoded_;
};

}  // namespace ipxlink

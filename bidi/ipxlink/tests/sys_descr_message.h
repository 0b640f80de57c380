// The SNMP message the engine's tests send and play back: community
// "public", one varbind sysDescr.0 with a null value.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ber/snmp_message.h"

namespace ipxlink::testing_messages {

// The encoded message with this PDU type and request-id.
inline std::vector<std::uint8_t> SysDescrMessage(std::uint8_t pdu, std::uint8_t request_id) {
  SnmpMessage message;
  message.SetCommunity("public");
  message.pdu_tag = pdu;
  message.request_id = request_id;
  const std::uint8_t oid[] = {0x2B, 6, 1, 2, 1, 1, 1, 0};
  message.AddVarbind(SnmpMessage::MakeVarbind(oid, sizeof oid, kBerNull, nullptr, 0));
  EXPECT_EQ(message.Encode(), 0);
  return std::vector<std::uint8_t>(message.encoded().begin(), message.encoded().end());
}

}  // namespace ipxlink::testing_messages

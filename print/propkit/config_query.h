// The printer configuration query: asks the printer for its status over the
// bidirectional channel (pagepipe's forwarding of the port library), parses
// the reply and stores the configuration record in the printer's driver data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services.h"

namespace propkit {

struct StatusFields {
  int st = 0, er = 0, tp = 0, cc = 0;
  bool has_st = false, has_er = false, has_tp = false;
  std::vector<std::uint8_t> wr, iq, cr, cw;
  int wr_count = 0, iq_count = 0, cr_count = 0;
  std::array<std::uint8_t, 2> pp{};
  std::string cd_text;
  std::vector<std::uint8_t> cd;
  int mi = -1;
};

// Parses the fields of a reply's payload; nullopt when the reply lacks what it must carry.
std::optional<StatusFields> ParseStatusPayload(std::string_view payload);
// The payload of a whole reply ("@BDC ST" ... "\r\n" fields), or nullopt.
std::optional<std::string_view> ReplyPayload(std::string_view reply);

// Queries the printer and writes "QNCNF2Data" when a reply parsed; true when written.
bool RefreshPrinterConfiguration(Services& services, const std::string& printer);

}  // namespace propkit

// The printer's status reply as outside input to the configuration query.
#include <cstdint>
#include <string>

#include "config_query.h"
#include "fake_services.h"

using namespace propkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ParseStatusPayload(text);
  testing::FakeServices s;
  s.reply = "@BDC ST\r\n" + text;
  RefreshPrinterConfiguration(s, "Demo");
  return 0;
}

// ProcessRead over a sequence of arbitrary messages with clock steps between
// them: each input is a series of [u16 length][message][u16 clock step].
// Nothing may crash, and no packet handed over is larger than the limit.
#include <cstdint>
#include <memory>

#include "mailslot/mailslot_connect.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/system_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One transport for the whole run (the runner gives it a temporary machine
  // root), so that records pile up across inputs as they would in service.
  static bool named = platform::SetMachineComputerName("HOSA");
  static tracekit::TraceBinding trace;
  static auto connect = std::make_unique<wardex::MailslotConnect>(trace, "FUZZ\\WARDEX", "FUZZ\\PEER", "",
                                                                  wardex::kPlatformWindowsNt);
  (void)named;
  platform::ByteReader in(data, size);
  DWORD now = GetTickCount();
  while (in.remaining() >= 2) {
    std::size_t length = in.u16();
    auto message = in.view(length < in.remaining() ? length : in.remaining());
    connect->ProcessRead(message.data(), static_cast<DWORD>(message.size()));
    now += static_cast<DWORD>(in.u16()) * 16;
    connect->CheckTimeouts(now);
  }
  std::vector<wardex::ReceivedPacket> received;
  connect->TakeReceived(received);
  for (const auto& packet : received) {
    if (packet.data.size() > wardex::kLargestReceivedPacket) __builtin_trap();
  }
  return 0;
}

// The discovery's reply handlers driven by arbitrary sequences of (step,
// status, source, data): every sequence ends, and every result text stays
// within what the router's buffer holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ipxdiscv/discovery_steps.h"
#include "ipxdiscv/ipx_discv.h"
#include "provider/result_text.h"

namespace {

constexpr std::uint32_t kSteps[] = {0x101, 0x102, 0x103, 0x104, 0x105, 0x201, 0x202,
                                    0x203, 0x204, 0x205, 0x301, 0x302, 0x999};

// Queues results even though the discovery never registers.
class FuzzDiscovery : public ipxlink::IPXDiscv {
 public:
  using IPXDiscv::IPXDiscv;
  using IPXDiscv::queued_results;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ipxlink::ProviderSettings settings;
  ipxlink::DeviceTable table;
  FuzzDiscovery discovery(nullptr, nullptr, &table, &settings);
  discovery.ParseKey("Local");
  // Each record: step selector, status bit, node byte, length, then the bytes.
  std::size_t at = 0;
  while (at + 4 <= size) {
    const std::uint32_t step = kSteps[data[at] % std::size(kSteps)];
    const std::uint32_t status = data[at + 1] & 1 ? ipxlink::kStatusTimedOut : ipxlink::kStatusAnswered;
    std::uint8_t source[12] = {0, 0, 0xC0, 0xDE, 2, 0, 0, 0, 0, data[at + 2], 0, 0};
    const std::size_t length = std::min<std::size_t>(data[at + 3], size - at - 4);
    discovery.OnReply(step, status, ipxlink::BinaryData(source, 12),
                      ipxlink::BinaryData(data + at + 4, static_cast<int>(length)));
    at += 4 + length;
  }
  for (const ipxlink::DiscoveryResult& result : discovery.queued_results()) {
    if (ipxlink::DiscoveryResultText(result, true).size() > ipxlink::kMaxResultText) std::abort();
    if (ipxlink::DiscoveryResultText(result, false).size() > ipxlink::kMaxResultText) std::abort();
  }
  return 0;
}

// The message endpoint's frame decoder takes whatever a peer writes: any
// bytes, in any chunks, must give frames, a wait for more, or a refusal,
// and every frame it gives must encode back to the bytes it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ui/frame_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the chunk size the bytes arrive in.
  std::size_t chunk = static_cast<std::size_t>(data[0] % 13) + 1;
  ++data;
  --size;
  platform::ui::FrameDecoder decoder;
  std::size_t consumed = 0;
  bool bad = false;
  for (std::size_t at = 0; at < size && !bad; at += chunk) {
    decoder.Feed(data + at, chunk < size - at ? chunk : size - at);
    platform::ui::Frame frame;
    for (;;) {
      auto status = decoder.Next(frame);
      if (status == platform::ui::FrameDecoder::Status::kNeedMore) break;
      if (status == platform::ui::FrameDecoder::Status::kBad) {
        bad = true;
        break;
      }
      std::vector<std::uint8_t> again;
      platform::ui::EncodeFrame(frame, again);
      if (consumed + again.size() > size || std::memcmp(again.data(), data + consumed, again.size()) != 0) std::abort();
      consumed += again.size();
    }
  }
  return 0;
}

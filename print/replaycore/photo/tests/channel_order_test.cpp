// Channels moved between pixel layouts and R, G, B lines: every layout,
// line lengths around the shuffles' step sizes, each way the processor has;
// bytes past the line and a 4-byte pixel's fourth byte stay untouched.
#include <gtest/gtest.h>

#include <vector>

#include "channel_order.h"

namespace replaycore::photo {
namespace {

// The four layout values are the byte offsets of red, green and blue within a pixel, then the
// bytes per pixel. The name only labels failure messages.
struct LayoutCase {
  const char* name;
  ChannelOffsets layout;
};

const LayoutCase kLayoutCases[] = {
    {"layout 1 (R G B)", {0, 1, 2, 3}},
    {"layout 2 (B G R)", {2, 1, 0, 3}},
    {"layout 4 (x R G B)", {1, 2, 3, 4}},
    {"layout 8 (B G R x)", {2, 1, 0, 4}},
    {"R G B x", {0, 1, 2, 4}},
};

// With 0 pixels the channel buffers are empty and a call may leave no trace, so only the bytes
// past the line are compared.
const std::int32_t kLineLengths[] = {0, 1, 4, 5, 6, 7, 10, 11, 16, 17, 67, 600};

// The plain way is tested on every machine. The byte shuffle joins only where the processor
// reports it, so a pass elsewhere says nothing about it.
std::vector<ShuffleWay> WaysOfThisProcessor() {
  std::vector<ShuffleWay> ways{ShuffleWay::kPlain};
  if (ProcessorHas(ShuffleWay::kByteShuffle)) ways.push_back(ShuffleWay::kByteShuffle);
  return ways;
}

// 37 is odd, so 256 consecutive bytes all differ and a channel taken from a neighbouring offset
// shows: bytes 0, 1 and 2 are 11, 48 and 85.
std::uint8_t PatternByte(std::size_t i) { return static_cast<std::uint8_t>(i * 37 + 11); }

constexpr std::size_t kBytesPastLine = 32;  // bytes after the line that must keep their value
constexpr std::uint8_t kUntouchedByte = 0xA5;

TEST(PhotoChannelOrder, GatherTakesEachChannelFromItsOffset) {
  for (ShuffleWay way : WaysOfThisProcessor()) {
    for (const LayoutCase& c : kLayoutCases) {
      for (std::int32_t count : kLineLengths) {
        SCOPED_TRACE(::testing::Message() << c.name << ", " << count << " pixels, way " << static_cast<int>(way));
        const int bpp = c.layout.bytes_per_pixel;
        // The source holds exactly the line with no spare bytes, so a shuffle that loads a whole
        // block at the end of the line would read outside the vector.
        std::vector<std::uint8_t> from(static_cast<std::size_t>(bpp) * count);
        for (std::size_t i = 0; i < from.size(); ++i) from[i] = PatternByte(i);
        std::vector<std::uint8_t> to(3 * static_cast<std::size_t>(count) + kBytesPastLine, kUntouchedByte);
        GatherChannels(way, from.data(), c.layout, count, to.data());
        for (std::int32_t i = 0; i < count; ++i) {
          // With layout 4, red of pixel 2 lands in to[6] and must come from from[4 * 2 + 1], byte
          // 9 of the pattern, which is 88.
          ASSERT_EQ(to[3 * i], from[bpp * i + c.layout.red]) << "pixel " << i;
          ASSERT_EQ(to[3 * i + 1], from[bpp * i + c.layout.green]) << "pixel " << i;
          ASSERT_EQ(to[3 * i + 2], from[bpp * i + c.layout.blue]) << "pixel " << i;
        }
        for (std::size_t k = 3 * static_cast<std::size_t>(count); k < to.size(); ++k)
          ASSERT_EQ(to[k], kUntouchedByte) << "byte " << k << " past the line";
      }
    }
  }
}

TEST(PhotoChannelOrder, ScatterWritesOnlyTheChannels) {
  for (ShuffleWay way : WaysOfThisProcessor()) {
    for (const LayoutCase& c : kLayoutCases) {
      for (std::int32_t count : kLineLengths) {
        SCOPED_TRACE(::testing::Message() << c.name << ", " << count << " pixels, way " << static_cast<int>(way));
        const int bpp = c.layout.bytes_per_pixel;
        std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = PatternByte(i);
        std::vector<std::uint8_t> to(static_cast<std::size_t>(bpp) * count + kBytesPastLine);
        // The fill changes from byte to byte, so a fourth byte that was moved from another place,
        // not just overwritten, is noticed too.
        for (std::size_t i = 0; i < to.size(); ++i) to[i] = static_cast<std::uint8_t>(kUntouchedByte ^ i);
        const std::vector<std::uint8_t> before = to;
        ScatterChannels(way, rgb.data(), c.layout, count, to.data());
        for (std::int32_t i = 0; i < count; ++i) {
          for (int byte = 0; byte < bpp; ++byte) {
            const std::size_t at = static_cast<std::size_t>(bpp) * i + byte;
            // Turns a byte position back into its channel: in layout 8, bytes 0, 1, 2 are channels
            // 2, 1, 0 and byte 3 gives -1. The 3-byte layouts never give -1.
            const int channel = byte == c.layout.red ? 0 : byte == c.layout.green ? 1 : byte == c.layout.blue ? 2 : -1;
            if (channel < 0) ASSERT_EQ(to[at], before[at]) << "pixel " << i << " kept byte " << byte;
            else ASSERT_EQ(to[at], rgb[3 * i + channel]) << "pixel " << i << " byte " << byte;
          }
        }
        for (std::size_t k = static_cast<std::size_t>(bpp) * count; k < to.size(); ++k)
          ASSERT_EQ(to[k], before[k]) << "byte " << k << " past the line";
      }
    }
  }
}

}  // namespace
}  // namespace replaycore::photo

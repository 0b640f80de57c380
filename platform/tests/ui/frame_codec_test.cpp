// The endpoint's frames: encoding and decoding, split delivery and refusal.
#include <gtest/gtest.h>

#include "platform/ui/frame_codec.h"

namespace platform::ui {
namespace {

// The field values are chosen to show loss in transit: wparam has all 64 bits set, so a cut to 32
// bits would change it, and lparam is negative, so a lost sign would show.
Frame post_frame() {
  Frame frame;
  frame.kind = FrameKind::kPost;
  frame.window = 0x00010001;
  frame.message = 0x0400 + 5;
  frame.wparam = 0xFFFFFFFFFFFFFFFFull;
  frame.lparam = -7;
  return frame;
}

TEST(FrameCodec, FramesRoundTripWhateverTheChunksTheyArriveIn) {
  Frame send;
  send.kind = FrameKind::kSend;
  send.sequence = 0x1122334455667788ull;
  send.window = 0x7FFF1000;
  send.message = 1224;
  send.lparam = 7;
  Frame reply;
  reply.kind = FrameKind::kReply;
  reply.sequence = 3;
  reply.result = -42;
  reply.error = 1400;
  std::vector<std::uint8_t> bytes;
  // EncodeFrame appends to the buffer, so the three frames lie back to back. The payload is 32
  // bytes for a post or a send and 24 for a reply.
  for (const Frame& f : {post_frame(), send, reply}) EncodeFrame(f, bytes);
  EXPECT_EQ(bytes.size(), 3 * kFrameHeaderSize + 32 + 32 + 24);
  // One byte at a time leaves the decoder with an incomplete frame after nearly each feed; the
  // full size delivers three frames at once, so Next is called until it has no more.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, bytes.size()}) {
    SCOPED_TRACE(chunk);
    FrameDecoder decoder;
    std::vector<Frame> frames;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
      decoder.Feed(bytes.data() + at, std::min(chunk, bytes.size() - at));
      Frame frame;
      while (decoder.Next(frame) == FrameDecoder::Status::kFrame) frames.push_back(frame);
    }
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].window, 0x00010001u);
    EXPECT_EQ(frames[0].wparam, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(frames[0].lparam, -7);
    EXPECT_EQ(frames[1].sequence, 0x1122334455667788ull);
    EXPECT_EQ(frames[1].message, 1224u);
    EXPECT_EQ(frames[2].result, -42);
    EXPECT_EQ(frames[2].error, 1400u);
  }
}

TEST(FrameCodec, DamagedFramesAreRefusedForGood) {
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint8_t value;
  };
  // Each case overwrites one byte of the first frame and leaves the second whole. The length case
  // writes 31 where a post has 32, one byte short.
  for (const Case& c : {Case{"magic", 0, 0x00}, Case{"version", 2, 2}, Case{"kind", 3, 9},
                        Case{"length", 4, 31}, Case{"reserved word", 8 + 12, 1}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes;
    EncodeFrame(post_frame(), bytes);
    EncodeFrame(post_frame(), bytes);
    bytes[c.offset] = c.value;
    FrameDecoder decoder;
    decoder.Feed(bytes.data(), bytes.size());
    Frame frame;
    EXPECT_EQ(decoder.Next(frame), FrameDecoder::Status::kBad);
    EXPECT_EQ(decoder.Next(frame), FrameDecoder::Status::kBad);  // the good frame after it is not trusted
  }
  FrameDecoder decoder;
  std::vector<std::uint8_t> bytes;
  EncodeFrame(post_frame(), bytes);
  // One byte held back is not damage: the decoder asks for more instead of refusing.
  decoder.Feed(bytes.data(), bytes.size() - 1);
  Frame frame;
  EXPECT_EQ(decoder.Next(frame), FrameDecoder::Status::kNeedMore);
}

}  // namespace
}  // namespace platform::ui

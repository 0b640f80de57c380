/*
 * Turns frames into bytes and a byte stream back into frames. Both directions share one table of
 * body sizes, so a kind's field list must add up to its entry. The decoder keeps unread bytes
 * behind a start offset: Feed appends, and each Next takes at most one frame, so one Feed may need
 * several calls.
 */
#include "platform/ui/frame_codec.h"

#include "platform/byte_order.h"

namespace platform::ui {
namespace {

constexpr std::uint16_t kMagic = 0x4D57;  // "WM"
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kPostBody = 32;
constexpr std::size_t kSendBody = 32;
constexpr std::size_t kReplyBody = 24;

std::size_t body_size(std::uint8_t kind) {
  switch (static_cast<FrameKind>(kind)) {
    case FrameKind::kPost:
      return kPostBody;
    case FrameKind::kSend:
      return kSendBody;
    case FrameKind::kReply:
      return kReplyBody;
  }
  // Zero marks an unknown kind; no real body is empty, so Next can refuse on it.
  return 0;
}

}  // namespace

void EncodeFrame(const Frame& frame, std::vector<std::uint8_t>& out) {
  ByteWriter writer;
  writer.u16(kMagic);
  writer.u8(kVersion);
  writer.u8(static_cast<std::uint8_t>(frame.kind));
  writer.u32(static_cast<std::uint32_t>(body_size(static_cast<std::uint8_t>(frame.kind))));
  switch (frame.kind) {
    case FrameKind::kPost:
      writer.u32(frame.window);
      writer.u32(frame.thread_id);
      writer.u32(frame.message);
      // Brings the 32-bit fields to 16 bytes, which with two 64-bit values makes the 32 declared
      // in the header.
      writer.u32(0);
      writer.u64(frame.wparam);
      writer.u64(static_cast<std::uint64_t>(frame.lparam));
      break;
    case FrameKind::kSend:
      writer.u64(frame.sequence);
      writer.u32(frame.window);
      writer.u32(frame.message);
      writer.u64(frame.wparam);
      writer.u64(static_cast<std::uint64_t>(frame.lparam));
      break;
    case FrameKind::kReply:
      writer.u64(frame.sequence);
      writer.u64(static_cast<std::uint64_t>(frame.result));
      writer.u32(frame.error);
      writer.u32(0);
      break;
  }
  const auto& bytes = writer.data();
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void FrameDecoder::Feed(const std::uint8_t* data, std::size_t size) {
  if (bad_ || size == 0) return;
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > 4096) {
    // Erasing moves the unread bytes, so it waits until over 4096 are consumed: with start_ at
    // 4100 of 4110, the last 10 move to the front.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + size);
}

FrameDecoder::Status FrameDecoder::Next(Frame& frame) {
  if (bad_) return Status::kBad;
  std::size_t available = buffer_.size() - start_;
  if (available < kFrameHeaderSize) return Status::kNeedMore;
  ByteReader header(buffer_.data() + start_, kFrameHeaderSize);
  std::uint16_t magic = header.u16();
  std::uint8_t version = header.u8();
  std::uint8_t kind = header.u8();
  std::uint32_t length = header.u32();
  std::size_t expected = body_size(kind);
  // Checked before waiting for the body, so a wrong length fails once 8 bytes are in.
  if (magic != kMagic || version != kVersion || expected == 0 || length != expected) {
    bad_ = true;
    return Status::kBad;
  }
  // Nothing is consumed here, so the next call reads the header again; a post with 30 of its 40
  // bytes stays buffered.
  if (available < kFrameHeaderSize + expected) return Status::kNeedMore;
  ByteReader body(buffer_.data() + start_ + kFrameHeaderSize, expected);
  frame = Frame{};
  frame.kind = static_cast<FrameKind>(kind);
  std::uint32_t reserved = 0;
  switch (frame.kind) {
    case FrameKind::kPost:
      frame.window = body.u32();
      frame.thread_id = body.u32();
      frame.message = body.u32();
      reserved = body.u32();
      frame.wparam = body.u64();
      frame.lparam = body.i64();
      break;
    case FrameKind::kSend:
      frame.sequence = body.u64();
      frame.window = body.u32();
      frame.message = body.u32();
      frame.wparam = body.u64();
      frame.lparam = body.i64();
      break;
    case FrameKind::kReply:
      frame.sequence = body.u64();
      frame.result = body.i64();
      frame.error = body.u32();
      reserved = body.u32();
      break;
  }
  // The caller's frame is already overwritten here, so its contents count only when the status is
  // kFrame.
  if (!body.ok() || reserved != 0) {
    bad_ = true;
    return Status::kBad;
  }
  start_ += kFrameHeaderSize + expected;
  return Status::kFrame;
}

}  // namespace platform::ui

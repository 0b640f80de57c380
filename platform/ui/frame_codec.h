// Frames between the message endpoints of two processes. Each frame is an
// 8-byte header (magic "WM", version 1, kind, body length, all little-endian)
// and a body of the kind's fixed size:
//   post  (1): window u32, thread u32, message u32, zero u32, wparam u64, lparam i64
//   send  (2): sequence u64, window u32, message u32, wparam u64, lparam i64
//   reply (3): sequence u64, result i64, error u32, zero u32
// A frame of another size, kind or version, or with reserved bytes set, is
// refused; the endpoint then drops the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::ui {

enum class FrameKind : std::uint8_t { kPost = 1, kSend = 2, kReply = 3 };

struct Frame {
  FrameKind kind = FrameKind::kPost;
  std::uint64_t sequence = 0;
  std::uint32_t window = 0;
  std::uint32_t thread_id = 0;
  std::uint32_t message = 0;
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
  std::int64_t result = 0;
  std::uint32_t error = 0;
};

constexpr std::size_t kFrameHeaderSize = 8;

// Appends the frame's bytes.
void EncodeFrame(const Frame& frame, std::vector<std::uint8_t>& out);

// Takes bytes as they arrive and hands out whole frames.
class FrameDecoder {
 public:
  enum class Status { kNeedMore, kFrame, kBad };
  void Feed(const std::uint8_t* data, std::size_t size);
  // kBad is final: the stream cannot be trusted any further.
  Status Next(Frame& frame);

 private:
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
  bool bad_ = false;
};

}  // namespace platform::ui

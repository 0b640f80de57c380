// Little-endian readers and writers over a byte span with its length. Every
// read is checked against the span; a failed read leaves the reader failed and
// yields zero, so parsers test ok() once after a group of reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const void* data, std::size_t size) : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
  explicit ByteReader(std::span<const std::uint8_t> bytes) : data_(bytes.data()), size_(bytes.size()) {}

  bool ok() const { return ok_; }
  std::size_t position() const { return pos_; }
  std::size_t size() const { return size_; }
  std::size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
  const std::uint8_t* data() const { return data_; }

  // Moves to an absolute offset; an offset past the end fails the reader.
  bool seek(std::size_t offset) {
    if (!ok_ || offset > size_) return fail();
    pos_ = offset;
    return true;
  }
  bool skip(std::size_t count) {
    if (!ok_ || count > size_ - pos_) return fail();
    pos_ += count;
    return true;
  }

  std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
  std::uint64_t u64() { return take(8); }
  std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
  std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }

  // Copies count bytes out; on failure the destination is zero-filled.
  bool bytes(void* out, std::size_t count) {
    if (!ok_ || count > size_ - pos_) {
      std::memset(out, 0, count);
      return fail();
    }
    std::memcpy(out, data_ + pos_, count);
    pos_ += count;
    return true;
  }
  // A view of the next count bytes, or an empty span on failure.
  std::span<const std::uint8_t> view(std::size_t count) {
    if (!ok_ || count > size_ - pos_) {
      fail();
      return {};
    }
    std::span<const std::uint8_t> out(data_ + pos_, count);
    pos_ += count;
    return out;
  }
  // A fixed-size text field: the characters up to the first NUL within it.
  std::string fixed_string(std::size_t field_size) {
    auto field = view(field_size);
    std::size_t n = 0;
    while (n < field.size() && field[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(field.data()), n);
  }

 private:
  bool fail() {
    ok_ = false;
    return false;
  }
  std::uint64_t take(std::size_t n) {
    if (!ok_ || n > size_ - pos_) {
      fail();
      return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(data_[pos_ + i]) << (8 * i);
    pos_ += n;
    return v;
  }

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Appends little-endian values to a growing byte vector.
class ByteWriter {
 public:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) { put(v, 2); }
  void u32(std::uint32_t v) { put(v, 4); }
  void u64(std::uint64_t v) { put(v, 8); }
  void i16(std::int16_t v) { put(static_cast<std::uint16_t>(v), 2); }
  void i32(std::int32_t v) { put(static_cast<std::uint32_t>(v), 4); }
  void bytes(const void* data, std::size_t count) {
    auto p = static_cast<const std::uint8_t*>(data);
    out_.insert(out_.end(), p, p + count);
  }
  void zeros(std::size_t count) { out_.insert(out_.end(), count, 0); }
  // Writes text into a fixed field, cut to field_size - 1 characters and NUL padded.
  void fixed_string(std::string_view text, std::size_t field_size) {
    std::size_t n = text.size() < field_size ? text.size() : (field_size ? field_size - 1 : 0);
    bytes(text.data(), n);
    zeros(field_size - n);
  }
  // Overwrites a 32-bit value at an offset already written.
  void patch_u32(std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  std::size_t size() const { return out_.size(); }
  const std::vector<std::uint8_t>& data() const { return out_; }
  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  void put(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::vector<std::uint8_t> out_;
};

// Single loads and stores at a byte pointer, for code that walks checked buffers.
inline std::uint16_t load_le16(const void* p) {
  auto b = static_cast<const std::uint8_t*>(p);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
inline std::uint32_t load_le32(const void* p) {
  auto b = static_cast<const std::uint8_t*>(p);
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
inline void store_le16(void* p, std::uint16_t v) {
  auto b = static_cast<std::uint8_t*>(p);
  b[0] = static_cast<std::uint8_t>(v);
  b[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void store_le32(void* p, std::uint32_t v) {
  auto b = static_cast<std::uint8_t*>(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace platform

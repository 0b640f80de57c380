// The made-up elements of a sheet's marks: one-pixel rectangles of frame and
// cut lines, and the watermark picture as a stretched bitmap.
#pragma once

#include <memory>
#include <vector>

#include "elements/payloads.h"
#include "files/buffered_file.h"
#include "platform/byte_order.h"
#include "platform/records.h"

namespace replaycore {

// A 32-bit little-endian field of a settings entry.
inline LONG LongField(const BYTE* entry, std::size_t offset) { return static_cast<LONG>(platform::load_le32(entry + offset)); }

class MarkElement {
 public:
  virtual ~MarkElement() = default;
  virtual WORD Kind() const = 0;
  virtual RECT Bounds() const = 0;
  virtual LONG Lock() = 0;
  virtual void Unlock() = 0;
  virtual const void* Get(int& kind) = 0;
};

class RectangleElement : public MarkElement {
 public:
  // right and bottom exclusive.
  RectangleElement(LONG left, LONG top, LONG right, LONG bottom, DWORD colour);
  WORD Kind() const override { return kKindPixelRect; }
  RECT Bounds() const override { return bounds_; }
  LONG Lock() override { return 1; }
  void Unlock() override {}
  const void* Get(int& kind) override {
    kind = kKindPixelRect;
    return &payload_;
  }

 private:
  RECT bounds_;
  PixelRectPayload payload_;
};

// The watermark file: a buffered file whose first two bytes are "BM".
class BmpFile : public BufferedFile {
 public:
  // InvalidHandle when missing; OutOfRange (file closed) without "BM".
  void OpenBmp(const char* path);
};

class WatermarkElement : public MarkElement {
 public:
  static constexpr std::size_t kRecordSize = 814;
  // placement: the 84-byte entry; record: replay option 15.
  WatermarkElement(const BYTE* placement, const BYTE* record, BmpFile* file);
  WORD Kind() const override { return kKindStretchDib; }
  RECT Bounds() const override { return bounds_; }
  // Loads the picture at the first lock and frees it at the last unlock.
  LONG Lock() override;
  void Unlock() override;
  const void* Get(int& kind) override {
    kind = kKindStretchDib;
    return &payload_;
  }

 private:
  BmpFile* file_;
  bool density_mode_ = false;
  LONG density_ = 100;
  DWORD bits_offset_ = 0;
  DWORD bytes_to_read_ = 0;
  std::unique_ptr<BYTE[]> info_;
  std::size_t info_size_ = 0;
  std::vector<BYTE> original_info_;  // density mode: the colours as read
  std::unique_ptr<BYTE[]> bits_;
  LONG uses_ = 0;
  RECT bounds_{};
  StretchDibPayload payload_{};
};

// Lightens a bitmap towards white in place: each value v becomes
// m - (m - v) * density / 100, m the largest value of its field.
// OutOfRange for bit counts other than 1, 4, 8, 16, 24, 32.
void ApplyDensity(BITMAPINFOHEADER* header, BYTE* bits, LONG density, std::size_t bits_size);

}  // namespace replaycore

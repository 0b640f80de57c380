// Elements of the DIB records: 3 (DIB to device), 4/0 (stretched DIB) and 4/1
// (a stretched DIB drawing the image of a 4/0 record, which it keeps locked).
// With the store's conversion flag, 16- and 32-bit images become 24-bit; an
// element read without its image keeps its header as recorded.
#include <cstring>

#include "elements/dib_utils.h"
#include "elements/draw_mode.h"
#include "elements/element_factory.h"
#include "elements/payloads.h"
#include "elements/row_decoders.h"
#include "files/record_format.h"
#include "status/heap_buffer.h"
#include "elements/payload_checks.h"
#include "status/replay_exception.h"
#include "store/draw_element_store.h"

namespace replaycore {

using namespace record;

namespace {

// The BITMAPINFO copy and the image of a DIB record.
class DibImage {
 public:
  // info: the P bytes of the BITMAPINFO; image: the Q bytes of the image part.
  void Build(const BYTE* info, DWORD info_size, const BYTE* image, DWORD image_size, bool convert) {
    // Nothing may go through Header() until a whole BITMAPINFOHEADER is known to be present.
    if (info_size < sizeof(BITMAPINFOHEADER)) RejectPayload();
    // The copy is needed because the source lies in the scratch buffer and ConvertTo24 edits the
    // header in place.
    info_.Resize(info_size);
    std::memcpy(info_.data(), info, info_size);
    BITMAPINFOHEADER& header = Header();
    if (DibHeaderSize(header) > info_size) RejectPayload();
    info_size_ = info_size;
    // has_bits_ stays false here, so bits() gives null and bitsSize() gives 0, and the conversion
    // below is not reached.
    if (image_size == 0) return;  // no image, also after a header-only read
    if (image_size < 2) RejectPayload();
    // The image part starts with a WORD that selects its coding: 0 means plain rows, any other
    // value means pixel runs.
    const WORD coding = U16(image);
    const BYTE* data = image + 2;
    const DWORD data_size = image_size - 2;
    if (coding == 0) {
      // Plain data may be longer than the header calls for but not shorter; surplus bytes are kept
      // and counted in bits_size_.
      if (data_size < DibImageSize(header)) RejectPayload();
      bits_.Resize(data_size);
      if (data_size) std::memcpy(bits_.data(), data, data_size);
      bits_size_ = data_size;
    } else {
      if (data_size < 8) RejectPayload();
      const DWORD row_bytes = U32(data), row_count = U32(data + 4);
      // The run data states its own row size and count, and the resulting size is worked out
      // before the buffer is allocated.
      const std::uint64_t decoded = CheckedPixelRunSize(row_bytes, row_count, data_size - 8);
      bits_.Resize(decoded);
      if (decoded) DecodePixelRuns(data + 8, data_size - 8, row_bytes, row_count, bits_.bytes());
      bits_size_ = static_cast<std::size_t>(decoded);
    }
    has_bits_ = true;
    // Other depths and compressed images pass through unchanged, even when conversion is asked
    // for.
    if (convert && (header.biBitCount == 16 || header.biBitCount == 32) &&
        (header.biCompression == BI_RGB || header.biCompression == BI_BITFIELDS))
      ConvertTo24();
  }

  const void* bits() const { return has_bits_ ? bits_.data() : nullptr; }
  const BITMAPINFO* info() const { return static_cast<const BITMAPINFO*>(info_.data()); }
  std::size_t infoSize() const { return info_size_; }
  std::size_t bitsSize() const { return has_bits_ ? bits_size_ : 0; }

 private:
  BITMAPINFOHEADER& Header() { return *static_cast<BITMAPINFOHEADER*>(info_.data()); }

  // Replaces the pixels and changes the header to match, so that info() and bits() go on
  // describing the same image.
  void ConvertTo24() {
    BITMAPINFOHEADER& header = Header();
    if (header.biWidth < 0) RejectPayload();
    const DWORD width = static_cast<DWORD>(header.biWidth);
    // A negative height marks a top-down DIB. Widening to 64 bits first lets even the smallest
    // LONG be negated; the header keeps its sign, and with it the row order.
    const std::int64_t height = header.biHeight;
    const DWORD rows = static_cast<DWORD>(height < 0 ? -height : height);
    const std::uint64_t source_stride = header.biBitCount == 16 ? Stride16(width) : Stride32(width);
    // The converters get no source length, so the rows they will read must be shown to be present
    // here.
    if (source_stride * rows > bits_size_) RejectPayload();
    DWORD masks[3];
    const bool bit_fields = header.biCompression == BI_BITFIELDS;
    if (bit_fields) std::memcpy(masks, static_cast<const BYTE*>(info_.data()) + sizeof(BITMAPINFOHEADER), 12);
    const std::uint64_t size = Stride24(width) * rows;
    // The new size has to fit the 32-bit biSizeImage field.
    if (size > 0xFFFFFFFFu) RejectPayload();
    // A separate buffer is needed because the source rows are still being read while the 24-bit
    // rows are written.
    HeapBuffer converted(0);
    converted.Resize(size);
    if (header.biBitCount == 16)
      Convert16To24(converted.bytes(), bits_.bytes(), width, rows, bit_fields ? masks : nullptr);
    else
      Convert32To24(converted.bytes(), bits_.bytes(), width, rows, bit_fields ? masks : nullptr);
    // The header changes only once the pixels are converted, and depth and compression are set
    // before DibImageSize computes the new size from them.
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(DibImageSize(header));
    bits_ = std::move(converted);
    bits_size_ = static_cast<std::size_t>(size);
  }

  HeapBuffer info_{0};
  HeapBuffer bits_{0};
  std::size_t info_size_ = 0;
  std::size_t bits_size_ = 0;
  bool has_bits_ = false;
};

class DibToDeviceElement : public CountedElement {
 public:
  explicit DibToDeviceElement(const ElementSource& source) : CountedElement(source.offset) {
    DWORD size = 0;
    const BYTE* r = ReadRecordToScratch(source, size);
    payload_.clip = Rect16(r + 2);
    payload_.x = I16(r + 10);
    payload_.y = I16(r + 12);
    payload_.firstScan = U16(r + 14);
    payload_.scanCount = U16(r + 16);
    payload_.drawMode = ColoursDrawMode(U32(r + 18), U32(r + 22));
    const DWORD info_size = U32(r + kDibToDeviceInfoLength);
    const DWORD image_size = U32(r + kDibToDeviceImageLength);
    // The sum is 64-bit, because in 32 bits lengths such as 0xFFFFFFF0 and 0x20 would wrap to 0x10
    // and pass.
    if (static_cast<std::uint64_t>(kDibToDeviceHeader) + info_size + image_size > size) RejectPayload();
    const BYTE* info = r + kDibToDeviceHeader;
    image_.Build(info, info_size, info + info_size, image_size, source.convertTo24);
    // Taken only after Build, since a conversion there swaps the pixel buffer and an earlier
    // pointer would dangle.
    payload_.bits = image_.bits();
    payload_.info = image_.info();
    payload_.infoSize = image_.infoSize();
    payload_.bitsSize = image_.bitsSize();
  }

  const void* Payload(DrawCommandFile*, int& kind) override {
    kind = kKindDibToDevice;
    return &payload_;
  }

 private:
  DibToDevicePayload payload_{};
  DibImage image_;
};

// Both stretch records keep these fields at the same offsets. The image members are left alone, as
// the two elements get them in different ways.
void ReadStretchFields(const BYTE* r, StretchDibPayload& payload) {
  payload.clip = Rect16(r + 2);
  payload.dstX = I16(r + 10);
  payload.dstY = I16(r + 12);
  payload.dstWidth = I16(r + 14);
  payload.dstHeight = I16(r + 16);
  payload.srcX = I16(r + 18);
  payload.srcY = I16(r + 20);
  payload.srcWidth = I16(r + 22);
  payload.srcHeight = I16(r + 24);
  payload.brush = I32(r + 26);
  payload.rop = U32(r + 30);
  payload.drawMode = ColoursDrawMode(U32(r + 34), U32(r + 38));
}

// Its payload serves two readers: whoever draws this record, and any StretchReuseElement that
// fetches it through the store to borrow the image pointers.
class StretchDibElement : public CountedElement {
 public:
  explicit StretchDibElement(const ElementSource& source) : CountedElement(source.offset) {
    DWORD size = 0;
    const BYTE* r = ReadRecordToScratch(source, size);
    ReadStretchFields(r, payload_);
    const DWORD info_size = U32(r + kStretchInfoLength);
    const DWORD image_size = U32(r + kStretchImageLength);
    if (static_cast<std::uint64_t>(kStretchDibHeader) + info_size + image_size > size) RejectPayload();
    const BYTE* info = r + kStretchDibHeader;
    image_.Build(info, info_size, info + info_size, image_size, source.convertTo24);
    payload_.bits = image_.bits();
    payload_.info = image_.info();
    payload_.infoSize = image_.infoSize();
    payload_.bitsSize = image_.bitsSize();
  }

  const void* Payload(DrawCommandFile*, int& kind) override {
    kind = kKindStretchDib;
    return &payload_;
  }

 private:
  StretchDibPayload payload_{};
  DibImage image_;
};

// Holds no pixels of its own. The constructor finds and locks the record that has them, Payload
// borrows that record's image pointers, and the destructor gives the lock back, so the store must
// outlive this element.
class StretchReuseElement : public CountedElement {
 public:
  explicit StretchReuseElement(const ElementSource& source) : CountedElement(source.offset), store_(source.store) {
    if (!store_) throw ReplayException::InvalidArg();
    DWORD size = 0;
    const BYTE* r = ReadRecordToScratch(source, size);
    ReadStretchFields(r, payload_);
    const DWORD target = U32(r + kStretchReuseTarget);
    // The named record must be a 4/0 record start: never this record or another kind.
    const DWORD index = store_->FindRecordIndex(target);
    // The range test comes first because the other two use the index. Comparing offsets catches a
    // target inside a record: 100 is refused if the record found starts at 96. As the kind must be
    // kStretchDib, one reuse record cannot name another, and no chain can form.
    if (index >= store_->Count() || store_->RecordOffset(index) != target || store_->Kind(index) != kStretchDib)
      RejectPayload();
    // Locking follows all the checks: when a constructor throws, its destructor does not run, so a
    // lock taken earlier would have no matching Unlock.
    store_->Lock(index);
    target_index_ = index;
  }

  ~StretchReuseElement() override { store_->Unlock(target_index_); }

  const void* Payload(DrawCommandFile*, int& kind) override {
    int target_kind = 0;
    // The image pointers are fetched again on each call instead of being stored at construction.
    // The cast rests on the kind check made there.
    const auto* image = static_cast<const StretchDibPayload*>(store_->Get(target_index_, target_kind));
    payload_.bits = image->bits;
    payload_.info = image->info;
    payload_.infoSize = image->infoSize;
    payload_.bitsSize = image->bitsSize;
    kind = kKindStretchDib;
    return &payload_;
  }

  // True because this element keeps a lock on another record for as long as it exists.
  bool HoldsOtherRecord() const override { return true; }

 private:
  DrawElementStore* store_;
  DWORD target_index_ = 0;
  StretchDibPayload payload_{};
};

}  // namespace

std::unique_ptr<DrawElement> BuildDibElement(const ElementSource& source) {
  // Records of this class are recognised by class alone, while the stretched ones need their full
  // type to tell an own image from a reused one.
  if (ClassOf(source.type) == kClassDibToDevice) return std::make_unique<DibToDeviceElement>(source);
  switch (source.type) {
    case kStretchDib:
      return std::make_unique<StretchDibElement>(source);
    case kStretchDibReuse:
      return std::make_unique<StretchReuseElement>(source);
    default:
      RejectPayload();
  }
}

}  // namespace replaycore

/*
 * Builds the page-mark elements: filled rectangles and a watermark picture read from a BMP file.
 * The watermark's constructor checks the file's headers and prepares the colour table and
 * placement, but loads no pixels. Lock reads them on first use and the last Unlock frees them, so
 * the file must stay open and outlive the element.
 */
#include "marks/mark_elements.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "elements/dib_utils.h"
#include "platform/byte_order.h"
#include "platform/files.h"
#include "status/replay_exception.h"

namespace replaycore {

using namespace ReplayException;

namespace {

constexpr DWORD kFileHeaderSize = 14;
constexpr DWORD kRopDarken = 0x01000000;

// A short read counts as a failure, so callers never work on a partly filled buffer.
void ReadExact(BufferedFile& file, DWORD offset, void* buffer, DWORD count) {
  file.SeekEx(offset, 0, FILE_BEGIN);
  DWORD read = 0;
  file.Read(buffer, count, read);
  if (read != count) throw FileReadError();
}

// Density is a percentage of the distance from white: 100 keeps the value and 0 gives 255. Black
// at 30 becomes 255 - 7650 / 100 = 179.
BYTE Lighten(BYTE value, LONG density) {
  return static_cast<BYTE>(255 - (255 - static_cast<LONG>(value)) * density / 100);
}

}  // namespace

RectangleElement::RectangleElement(LONG left, LONG top, LONG right, LONG bottom, DWORD colour)
    : bounds_{left, top, right, bottom} {
  payload_ = PixelRectPayload{};
  payload_.x1 = left;
  payload_.y1 = top;
  // The bounds exclude their right and bottom edges but the payload includes them, so a rectangle
  // from 10 to 20 ends at pixel 19.
  payload_.x2 = right - 1;
  payload_.y2 = bottom - 1;
  payload_.colour = colour;
  payload_.drawMode.Rop2 = bandrast::R2_COPYPEN;
}

void BmpFile::OpenBmp(const char* path) {
  Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  try {
    static const BYTE kSignature[2] = {'B', 'M'};
    CheckSignature(kSignature, 2);
  } catch (...) {
    // A file with the wrong signature is closed again before the exception passes on.
    Close();
    throw;
  }
}

WatermarkElement::WatermarkElement(const BYTE* placement, const BYTE* record, BmpFile* file) : file_(file) {
  if (!placement || !record || !file) throw InvalidArg();
  // True only when the field at 6 is zero and the one at 10 is not. The whole picture is then
  // lightened in Lock; otherwise only black palette entries are recoloured, below.
  density_mode_ = !(platform::load_le32(record + 6) != 0 || platform::load_le32(record + 10) == 0);
  density_ = static_cast<SHORT>(platform::load_le16(record + 284));

  BYTE file_header[kFileHeaderSize];
  ReadExact(*file, 0, file_header, kFileHeaderSize);
  bits_offset_ = platform::load_le32(file_header + 10);
  const DWORD file_size = file->FileSize();
  // The header lies between the file header and the bits, inside the file.
  if (bits_offset_ < kFileHeaderSize + 12 || bits_offset_ > file_size) throw OutOfRange();
  // The checks above keep this at 12 or more and within the file's size, which also limits the
  // allocation. Bits at offset 54 leave 40 header bytes.
  const DWORD header_bytes = bits_offset_ - kFileHeaderSize;
  std::unique_ptr<BYTE[]> raw(new BYTE[header_bytes]);
  ReadExact(*file, kFileHeaderSize, raw.get(), header_bytes);
  const DWORD header_size = platform::load_le32(raw.get());
  // Keeps the header copies below inside the bytes that were read.
  if (header_size < 12 || header_size > header_bytes) throw OutOfRange();

  BITMAPINFOHEADER header{};
  const BYTE* table_source = nullptr;
  bool core_table = false;
  if (header_size == 12) {
    BITMAPCOREHEADER core{};
    std::memcpy(&core, raw.get(), sizeof core);
    if (core.bcPlanes != 1) throw OutOfRange();
    // Fields only: the colour table is widened below, from the bytes read.
    header.biSize = sizeof header;
    header.biWidth = core.bcWidth;
    header.biHeight = core.bcHeight;
    header.biPlanes = core.bcPlanes;
    header.biBitCount = core.bcBitCount;
    table_source = raw.get() + 12;
    core_table = true;
  } else {
    if (header_size < 40) throw OutOfRange();
    BITMAPINFOHEADER read{};
    std::memcpy(&read, raw.get(), sizeof read);
    if (read.biPlanes != 1 || read.biBitCount == 0) throw OutOfRange();
    // Fields only: masks and colour table are taken below, from the bytes read.
    header = read;
    header.biSize = sizeof header;
    // Bit-field masks follow the first 40 bytes in every header layout;
    // a colour table follows the whole header.
    table_source = raw.get() + (header.biCompression == 3 ? 40 : header_size);
  }
  const std::uint64_t info_size = DibHeaderSize(header);
  // Under 40 the next subtraction would wrap around; the upper limit of 1076 bytes caps the
  // allocation.
  if (info_size < 40 || info_size > 40 + 256 * 4 + 12) throw OutOfRange();
  const std::uint64_t table_bytes = info_size - 40;
  const std::uint64_t table_available = raw.get() + header_bytes - table_source;
  // Core tables hold three bytes per colour, not four, so 256 colours take 768 bytes in the file
  // and 1024 in memory.
  const std::uint64_t table_needed = core_table ? table_bytes / 4 * 3 : table_bytes;
  if (table_needed > table_available) throw OutOfRange();
  const std::uint64_t image_size = DibImageSize(header);
  if (image_size == 0 || image_size > 0xFFFFFFFFu) throw OutOfRange();
  // Replaces whatever size the file claimed, because Lock allocates its buffer from this field.
  header.biSizeImage = static_cast<DWORD>(image_size);

  info_size_ = static_cast<std::size_t>(info_size);
  // Zero-filled, so the fourth byte of each widened core entry is 0, as the test for black below
  // requires.
  info_.reset(new BYTE[info_size_]());
  std::memcpy(info_.get(), &header, sizeof header);
  BYTE* table = info_.get() + 40;
  if (core_table) {
    for (std::uint64_t i = 0; i < table_bytes / 4; ++i) std::memcpy(table + 4 * i, table_source + 3 * i, 3);
  } else {
    std::memcpy(table, table_source, static_cast<std::size_t>(table_bytes));
  }
  if (!density_mode_ && header.biBitCount <= 8) {
    // Text watermarks take the record's colour, lightened by the density, in
    // place of black.
    BYTE colour[4] = {Lighten(record[280], density_), Lighten(record[281], density_), Lighten(record[282], density_),
                      record[283]};
    for (std::uint64_t i = 0; i < table_bytes / 4; ++i) {
      BYTE* entry = table + 4 * i;
      // All four bytes must be zero; a black entry with its last byte set keeps its colour.
      if (entry[0] == 0 && entry[1] == 0 && entry[2] == 0 && entry[3] == 0) std::memcpy(entry, colour, 4);
    }
  }
  // A file that ends early is accepted. With 1000 image bytes expected and 600 present, Lock reads
  // 600 and leaves the other 400 zero.
  bytes_to_read_ = static_cast<DWORD>(std::min<std::uint64_t>(file_size - bits_offset_, image_size));

  // The placement comes from the journal: its differences are taken wide and
  // a picture whose edges fall outside the coordinate range is refused.
  const std::int64_t ox = LongField(placement, 4), oy = LongField(placement, 8);
  const std::int64_t wl = LongField(placement, 60), wt = LongField(placement, 64), wr = LongField(placement, 68),
                     wb = LongField(placement, 72);
  const LONG page_width = LongField(placement, 76), page_height = LongField(placement, 80);
  // An edge at 2,000,000,000 with an origin of -2,000,000,000 differs by 4,000,000,000, too much
  // for a LONG.
  for (const std::int64_t edge : {wl - ox, wt - oy, wr - ox, wb - oy, wr - wl, wb - wt})
    if (edge < std::numeric_limits<LONG>::min() || edge > std::numeric_limits<LONG>::max()) throw OutOfRange();
  payload_.dstX = static_cast<LONG>(wl - ox);
  payload_.dstY = static_cast<LONG>(wt - oy);
  payload_.dstWidth = static_cast<LONG>(wr - wl);
  payload_.dstHeight = static_cast<LONG>(wb - wt);
  payload_.srcX = 0;
  payload_.srcY = 0;
  payload_.srcWidth = header.biWidth;
  // A negative height marks a top-down bitmap, so the source rectangle takes the magnitude.
  payload_.srcHeight = std::abs(header.biHeight);
  payload_.bits = nullptr;
  payload_.info = reinterpret_cast<const BITMAPINFO*>(info_.get());
  payload_.rop = kRopDarken;
  payload_.brush = -1;
  payload_.infoSize = info_size_;
  payload_.bitsSize = 0;
  // The destination cut to the page, relative to the origin. An edge at 50 with the origin at 100
  // gives dstX = -50 but a clip starting at 0.
  RECT clip{std::max<LONG>(payload_.dstX, 0), std::max<LONG>(payload_.dstY, 0),
            static_cast<LONG>(std::min<std::int64_t>(wr - ox, page_width)),
            static_cast<LONG>(std::min<std::int64_t>(wb - oy, page_height))};
  // A picture wholly off the page gets an all-zero clip instead of an inverted one.
  if (clip.left >= clip.right || clip.top >= clip.bottom) clip = RECT{};
  payload_.clip = clip;
  bounds_ = clip;
  if (density_mode_) original_info_.assign(info_.get(), info_.get() + info_size_);
}

// The buffer becomes the element's own only after reading and lightening succeed, so an exception
// leaves the use count and payload as they were.
LONG WatermarkElement::Lock() {
  if (!bits_) {
    const DWORD size = reinterpret_cast<const BITMAPINFOHEADER*>(info_.get())->biSizeImage;
    std::unique_ptr<BYTE[]> bits(new BYTE[size]());
    ReadExact(*file_, bits_offset_, bits.get(), bytes_to_read_);
    if (density_mode_) {
      // Lighten from the colours read at construction, so every copy of the
      // sheet gets the same picture.
      std::memcpy(info_.get(), original_info_.data(), info_size_);
      ApplyDensity(reinterpret_cast<BITMAPINFOHEADER*>(info_.get()), bits.get(), density_, size);
    }
    bits_ = std::move(bits);
    payload_.bits = bits_.get();
    payload_.bitsSize = size;
  }
  return ++uses_;
}

// Surplus calls are ignored. After the last matching one the payload has no bits, and the next
// Lock reads the file again.
void WatermarkElement::Unlock() {
  if (uses_ > 0 && --uses_ == 0) {
    bits_.reset();
    payload_.bits = nullptr;
    payload_.bitsSize = 0;
  }
}

// Lightens in place: palette images through their table alone, 24-bit ones byte by byte, 16 and
// 32-bit ones field by field. The table or masks must follow the header in memory.
void ApplyDensity(BITMAPINFOHEADER* header, BYTE* bits, LONG density, std::size_t bits_size) {
  const WORD count = header->biBitCount;
  const DWORD width = static_cast<DWORD>(header->biWidth);
  const std::uint64_t rows = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(header->biHeight)));
  // Same formula as Lighten, for a field of any width: 0 in a five-bit field at density 50 becomes
  // 31 - 15 = 16. The 64-bit arithmetic leaves room for wide masks.
  auto lighten_field = [density](DWORD value, DWORD maximum) {
    return static_cast<DWORD>(static_cast<std::int64_t>(maximum) -
                              (static_cast<std::int64_t>(maximum) - value) * density / 100);
  };
  switch (count) {
    case 1:
    case 4:
    case 8: {
      // A zero biClrUsed means the full palette, 16 entries for 4 bits; the loop stops at 256
      // whatever the header says.
      const std::uint64_t entries = header->biClrUsed ? header->biClrUsed : (1u << count);
      BYTE* table = reinterpret_cast<BYTE*>(header) + header->biSize;
      for (std::uint64_t i = 0; i < std::min<std::uint64_t>(entries, 256); ++i)
        for (int c = 0; c < 3; ++c) table[4 * i + c] = Lighten(table[4 * i + c], density);
      return;
    }
    case 24: {
      const std::uint64_t stride = Stride24(width);
      // Limits the walk to the buffer when it is shorter than the rows need. Bytes past 3 * width
      // in a row are padding and stay as they are.
      const std::uint64_t total = std::min<std::uint64_t>(stride * rows, bits_size);
      for (std::uint64_t y = 0; y * stride < total; ++y)
        for (std::uint64_t x = 0; x < 3ull * width && y * stride + x < total; ++x)
          bits[y * stride + x] = Lighten(bits[y * stride + x], density);
      return;
    }
    case 16:
    case 32: {
      DWORD masks[3];
      // Compression 3 supplies its own masks after the 40-byte header; otherwise the standard
      // 5-5-5 or 8-8-8 layout applies.
      if (header->biCompression == 3) {
        std::memcpy(masks, reinterpret_cast<BYTE*>(header) + 40, sizeof masks);
      } else if (count == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
      } else {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
      }
      DWORD shifts[3], maxima[3];
      MaskShifts(masks, shifts, maxima);
      const std::uint64_t stride = count == 16 ? Stride16(width) : Stride32(width);
      const int bytes = count / 8;
      for (std::uint64_t y = 0; y < rows; ++y) {
        for (std::uint64_t x = 0; x < width; ++x) {
          const std::uint64_t at = y * stride + x * bytes;
          // Stops at the first pixel that does not fit whole in the buffer.
          if (at + bytes > bits_size) return;
          DWORD pixel = count == 16 ? platform::load_le16(bits + at) : platform::load_le32(bits + at);
          DWORD out = pixel;
          for (int k = 0; k < 3; ++k) {
            if (!masks[k] || !maxima[k]) continue;
            const DWORD value = (pixel & masks[k]) >> shifts[k];
            // Bits outside the three masks survive. A black 5-5-5 pixel at density 50 gets 16 in
            // each field, which makes 0x4210.
            out = (out & ~masks[k]) | ((lighten_field(value, maxima[k]) << shifts[k]) & masks[k]);
          }
          // Written low byte first, matching the little-endian load above.
          for (int b = 0; b < bytes; ++b) bits[at + b] = static_cast<BYTE>(out >> (8 * b));
        }
      }
      return;
    }
    default:
      throw OutOfRange();
  }
}

}  // namespace replaycore

// The raster command stream of the printer-command generator stand-in, and
// the page-data records it travels in.
//
// Payload: a sequence of blocks, each a 4-byte tag, a little-endian DWORD body
// length and the body:
//   "RSDH" document header: WORD version (1), WORD mode (0 planes, 1 checksums),
//          WORD plane count, WORD bits per dot, DWORD x resolution, DWORD y
//          resolution, DWORD paper width, DWORD paper height (pixels), DWORD
//          colour code (0 monochrome, 2 colour).
//   "RSPS" page start: DWORD page number (from 1), DWORD turned, DWORD colour
//          adjustment code, DWORD halftone code.
//   "RSBD" band: DWORD band rectangle {left, top, right, bottom} in sheet
//          pixels, DWORD dirty rectangle relative to the band, DWORD row count
//          n, DWORD bytes per plane row b. Mode 0: n rows from the dirty top,
//          each one plane row after the other as WORD coded length and the
//          row's b bytes run-length coded (a control byte c: 0..127 copies c+1
//          literal bytes, 129..255 repeats the next byte 257-c times). Rows
//          cover the band's whole width, one bit per dot, most significant
//          bit first. Mode 1: n = 0 and two QWORD checksums (FNV-1a) of the
//          band's plane 0 and plane 1 bytes, rows without their padding.
//   "RSPE" page end: DWORD 1 when the page was cancelled, else 0.
//   "RSDE" document end: DWORD pages started.
// Framed, the same blocks travel as page-data records: a control record
// (WORD 0, WORD section: 9 header, 2 page, 1 trailer) opens each section, and
// each block is cut into data records of at most 32767 bytes (WORD length,
// bit 15 on the block's last record). A port receives the payload alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace cmdgen {

constexpr std::uint16_t kStreamVersion = 1;
constexpr std::uint16_t kSectionTrailer = 1;
constexpr std::uint16_t kSectionPage = 2;
constexpr std::uint16_t kSectionHeader = 9;
constexpr std::size_t kMaxRecordPayload = 32767;
constexpr std::size_t kMaxPlanes = 6;

enum class StreamMode : std::uint16_t { kPlanes = 0, kChecksums = 1 };

struct DocumentHeader {
  StreamMode mode = StreamMode::kPlanes;
  std::uint16_t planes = 1;
  std::uint16_t bits_per_dot = 1;
  std::uint32_t x_resolution = 0, y_resolution = 0;
  std::uint32_t paper_width = 0, paper_height = 0;
  std::uint32_t colour = 0;
};

struct PageStart {
  std::uint32_t number = 0, turned = 0, colour_adjustment = 0, halftone = 0;
};

struct Rect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::int32_t width() const { return right - left; }
  std::int32_t height() const { return bottom - top; }
};

// One band as a decoder sees it: plane rows for the dirty rows, or checksums.
struct Band {
  Rect band, dirty;
  std::uint32_t row_count = 0;
  std::uint32_t row_bytes = 0;
  // row_count x planes rows of row_bytes, row by row, plane by plane.
  std::vector<std::uint8_t> rows;
  std::uint64_t checksums[2] = {0, 0};
  const std::uint8_t* row(std::uint32_t index, std::uint32_t plane, std::uint32_t planes) const {
    return rows.data() + (static_cast<std::size_t>(index) * planes + plane) * row_bytes;
  }
};

// Run-length coding of one row.
void PackRow(std::span<const std::uint8_t> row, std::vector<std::uint8_t>& out);
// False when the code does not give exactly out.size() bytes.
bool UnpackRow(std::span<const std::uint8_t> code, std::span<std::uint8_t> out);

// FNV-1a over bytes.
std::uint64_t Fnv1a(const std::uint8_t* data, std::size_t size, std::uint64_t seed = 14695981039346656037ull);

// Builds payload blocks.
std::vector<std::uint8_t> HeaderBlock(const DocumentHeader& header);
std::vector<std::uint8_t> PageStartBlock(const PageStart& page);
// The band block's fixed head; rows are appended with AppendBandRow.
std::vector<std::uint8_t> BandBlockHead(const Rect& band, const Rect& dirty, std::uint32_t row_count,
                                        std::uint32_t row_bytes);
void AppendBandRow(std::vector<std::uint8_t>& block, std::span<const std::uint8_t> row);
void FinishBlock(std::vector<std::uint8_t>& block);  // writes the body length
std::vector<std::uint8_t> ChecksumBandBlock(const Rect& band, const Rect& dirty, std::uint64_t plane0,
                                            std::uint64_t plane1);
std::vector<std::uint8_t> PageEndBlock(bool cancelled);
std::vector<std::uint8_t> DocumentEndBlock(std::uint32_t pages);

// Frames a block as data records (at most 32767 bytes each, bit 15 on the last).
void FrameBlock(std::span<const std::uint8_t> block, std::vector<std::uint8_t>& out);
void FrameSection(std::uint16_t section, std::vector<std::uint8_t>& out);

// What a decoder hands its caller, in stream order.
class StreamVisitor {
 public:
  virtual ~StreamVisitor() = default;
  virtual bool Header(const DocumentHeader& header) = 0;
  virtual bool PageBegin(const PageStart& page) = 0;
  virtual bool BandData(const Band& band) = 0;
  virtual bool PageEnd(bool cancelled) = 0;
  virtual bool DocumentEnd(std::uint32_t pages) = 0;
};

// Reads a whole stream, framed or payload only (told apart by its first
// bytes), from a source that fills a buffer and returns the bytes read (0 at
// the end). Returns false with a message naming the offset of the fault.
using ReadFunction = std::function<std::size_t(std::uint8_t* buffer, std::size_t size)>;
bool DecodeStream(const ReadFunction& read, StreamVisitor& visitor, std::string& error);

}  // namespace cmdgen

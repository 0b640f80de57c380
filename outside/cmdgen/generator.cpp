/*
 * Turns the calls for one document into a stream of framed blocks: a header from Open, a start,
 * bands and an end for each page, and a trailer from Close. Each step builds its block and hands
 * it to Emit, which frames it and passes it to the caller's write callback. in_page_ guards the
 * order of calls: bands and page ends need an open page, while a new page or a reset needs a
 * closed one. A band becomes either halftoned ink planes or checksums of its pixels, depending on
 * the mode fixed at construction. Failures come back as codes, with their text kept in error_.
 */
#include "generator.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace cmdgen {
namespace {

constexpr std::size_t kJobInfoSize = 92;
constexpr std::size_t kPageInfoSize = 54;
// 1,048,576 dots. Held in 64 bits, though the sides compared with it are 32-bit; with sides this
// small the row-size sums in BandPlanes cannot overflow.
constexpr std::int64_t kMaxSide = 1 << 20;

// An unsigned side above 2,147,483,647 turns negative here. Band relies on this: it refuses such a
// band rectangle and clamps such a dirty side to 0.
Rect ToRect(const VornRect& r) {
  return Rect{static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top), static_cast<std::int32_t>(r.right),
              static_cast<std::int32_t>(r.bottom)};
}

}  // namespace

// The fields are read by byte offset because they start at 2, 10, 26 and 66, which are not
// multiples of four. Each u32 moves the reader on by four bytes, so the two resolutions lie at 10
// and 14 and the paper sides at 26 and 30.
JobSettings ReadJobInfo(const void* job_info) {
  platform::ByteReader in(job_info, kJobInfoSize);
  JobSettings job;
  in.seek(2);
  job.colour = in.u32() != 0;
  in.seek(10);
  job.x_resolution = in.u32();
  job.y_resolution = in.u32();
  in.seek(26);
  job.paper_width = in.u32();
  job.paper_height = in.u32();
  in.seek(66);
  job.copies = in.u32();
  return job;
}

PageStart ReadPageInfo(const void* page_info, std::uint32_t number) {
  platform::ByteReader in(page_info, kPageInfoSize);
  PageStart page;
  page.number = number;
  in.seek(2);
  page.colour_adjustment = in.u32();
  page.turned = in.u32();
  page.halftone = in.u32();
  return page;
}

int Generator::Fail(int code, std::string why) {
  error_ = std::move(why);
  return code;
}

// A section of 0 means that the block goes out without a section record before it, as bands and
// page ends do. Section and block share one buffer and one callback call. Only a return of exactly
// 1 counts as written.
int Generator::Emit(std::uint16_t section, const std::vector<std::uint8_t>& block) {
  frame_.clear();
  if (section) FrameSection(section, frame_);
  FrameBlock(block, frame_);
  if (!init_.write) return Fail(3, "no write callback");
  // The callback takes at most a DWORD of bytes per call.
  return init_.write(init_.write_context, frame_.data(), static_cast<DWORD>(frame_.size())) == 1
             ? 0
             : Fail(4, "the write callback failed");
}

int Generator::EmitHeader() {
  DocumentHeader header;
  header.mode = mode_;
  // Must agree with Halftoner::planes(), which decides how many plane rows each band really
  // carries.
  header.planes = static_cast<std::uint16_t>(job_.colour ? 6 : 1);
  header.x_resolution = job_.x_resolution;
  header.y_resolution = job_.y_resolution;
  header.paper_width = job_.paper_width;
  header.paper_height = job_.paper_height;
  header.colour = job_.colour ? 2 : 0;
  return Emit(kSectionHeader, HeaderBlock(header));
}

int Generator::Open(const JobSettings& job) {
  // Stored before the check, so even a refused job replaces the earlier one.
  job_ = job;
  if (job.x_resolution == 0 || job.y_resolution == 0 || job.x_resolution > 5760 || job.y_resolution > 5760)
    return Fail(2, "resolution out of range");
  return EmitHeader();
}

int Generator::Reset(const JobSettings& job, const VornInitBlock& init) {
  if (in_page_) return Fail(2, "reset inside a page");
  init_ = init;
  // Dropping the set-up brings the halftoner's width to 0, so the next band with rows builds a new
  // one. Without this, a wide enough old set-up would go on with the former colour mode and
  // resolution. pages_ is not touched, so numbering continues.
  halftoner_.Release();
  return Open(job);
}

int Generator::StartPage(const PageStart& page) {
  if (in_page_) return Fail(2, "page started inside a page");
  PageStart numbered = page;
  // The first page is number 1. The count and in_page_ change before the write, so a page whose
  // start block failed to go out still counts as open.
  numbered.number = ++pages_;
  in_page_ = true;
  return Emit(kSectionPage, PageStartBlock(numbered));
}

int Generator::Band(const VornRect& dirty_in, const VornPlane& plane0, const VornPlane* plane1,
                    const VornRect& band_in) {
  if (!in_page_) return Fail(2, "band outside a page");
  const Rect band = ToRect(band_in);
  Rect dirty = ToRect(dirty_in);
  if (band.left < 0 || band.top < 0 || band.right <= band.left || band.bottom <= band.top || band.right > kMaxSide ||
      band.bottom > kMaxSide)
    return Fail(2, "band rectangle out of range");
  // The dirty rectangle is relative to the band, and four zeros mean that nothing is dirty. Others
  // are cut to the band: in one 100 dots wide, 20 to 150 becomes 20 to 100, while 120 to 150
  // shrinks to 100 to 100 and is treated as empty.
  const bool empty = dirty.left == 0 && dirty.top == 0 && dirty.right == 0 && dirty.bottom == 0;
  if (!empty) {
    dirty.left = std::clamp(dirty.left, 0, band.width());
    dirty.right = std::clamp(dirty.right, 0, band.width());
    dirty.top = std::clamp(dirty.top, 0, band.height());
    dirty.bottom = std::clamp(dirty.bottom, 0, band.height());
    if (dirty.left >= dirty.right || dirty.top >= dirty.bottom) dirty = Rect{};
  }
  // Colour rows hold three bytes a pixel, so a band 100 dots wide needs rows of at least 300
  // bytes. Plane 1 needs one byte a pixel in either case.
  const std::uint64_t pixel_bytes = job_.colour ? 3 : 1;
  if (!plane0.first_row || plane0.bytes_per_row < pixel_bytes * static_cast<std::uint64_t>(band.width()))
    return Fail(2, "plane 0 rows shorter than the band");
  if (plane1 && (!plane1->first_row || plane1->bytes_per_row < static_cast<std::uint64_t>(band.width())))
    return Fail(2, "plane 1 rows shorter than the band");
  return mode_ == StreamMode::kChecksums ? BandChecksums(band, dirty, plane0, plane1)
                                         : BandPlanes(band, dirty, plane0);
}

// Only the dirty rows are sent, but each over the full width of the band. A row of 100 dots takes
// (100 + 7) / 8 = 13 bytes in each plane. An empty band still sends its head, with 0 rows, and
// never needs the halftoning library.
int Generator::BandPlanes(const Rect& band, const Rect& dirty, const VornPlane& plane0) {
  const bool empty = dirty.width() <= 0;
  const std::uint32_t width = static_cast<std::uint32_t>(band.width());
  const std::uint32_t row_bytes = (width + 7) / 8;
  const std::uint32_t rows = empty ? 0 : static_cast<std::uint32_t>(dirty.height());
  block_ = BandBlockHead(band, dirty, rows, row_bytes);
  if (rows > 0 && halftoner_.width() < static_cast<std::uint32_t>(band.right)) {
    // Takes the larger paper side as well as the band's right edge, so that later bands, on a
    // turned sheet too, seldom need a new set-up. On paper of 4000 by 6000 a band ending at 3900
    // sets up 6000.
    std::uint32_t width_needed = std::max({static_cast<std::uint32_t>(band.right), job_.paper_width, job_.paper_height});
    std::string why;
    if (!halftoner_.SetUp(job_.colour, static_cast<int>(job_.x_resolution), static_cast<int>(job_.y_resolution),
                          width_needed, why))
      return Fail(5, why);
  }
  // Read after SetUp, which is what decides between one plane and six.
  const int planes = halftoner_.planes();
  plane_rows_.assign(static_cast<std::size_t>(planes) * row_bytes, 0);
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint32_t row = static_cast<std::uint32_t>(dirty.top) + r;
    const std::uint8_t* source = plane0.first_row + static_cast<std::size_t>(row) * plane0.bytes_per_row;
    std::fill(plane_rows_.begin(), plane_rows_.end(), 0);
    if (!halftoner_.Row(source, static_cast<std::uint32_t>(band.left), static_cast<std::uint32_t>(band.top) + row,
                        width, plane_rows_.data(), row_bytes))
      return Fail(5, "halftoning a row failed");
    for (int p = 0; p < planes; ++p)
      AppendBandRow(block_, std::span<const std::uint8_t>(plane_rows_.data() + static_cast<std::size_t>(p) * row_bytes,
                                                          row_bytes));
  }
  FinishBlock(block_);
  return Emit(0, block_);
}

// Sums the whole band, not just its dirty part, and only the pixels of each row, so padding at the
// row ends has no influence. Each row's sum is the start value of the next, which makes the order
// of rows count. A missing plane 1 is reported as 0.
int Generator::BandChecksums(const Rect& band, const Rect& dirty, const VornPlane& plane0, const VornPlane* plane1) {
  const std::size_t width = static_cast<std::size_t>(band.width());
  std::uint64_t sums[2] = {14695981039346656037ull, 0};
  const std::size_t row0 = width * (job_.colour ? 3 : 1);
  for (std::int32_t r = 0; r < band.height(); ++r)
    sums[0] = Fnv1a(plane0.first_row + static_cast<std::size_t>(r) * plane0.bytes_per_row, row0, sums[0]);
  if (plane1) {
    sums[1] = 14695981039346656037ull;
    for (std::int32_t r = 0; r < band.height(); ++r)
      sums[1] = Fnv1a(plane1->first_row + static_cast<std::size_t>(r) * plane1->bytes_per_row, width, sums[1]);
  }
  return Emit(0, ChecksumBandBlock(band, dirty, sums[0], sums[1]));
}

int Generator::EndPage(bool cancelled) {
  if (!in_page_) return Fail(2, "page end outside a page");
  in_page_ = false;
  return Emit(0, PageEndBlock(cancelled));
}

int Generator::Close() {
  std::vector<std::uint8_t> block = DocumentEndBlock(pages_);
  // A page still open is ended as cancelled first, so the trailer never follows an unfinished
  // page. If that write fails, the trailer is not tried.
  if (in_page_) {
    in_page_ = false;
    int code = Emit(0, PageEndBlock(true));
    if (code) return code;
  }
  return Emit(kSectionTrailer, block);
}

}  // namespace cmdgen

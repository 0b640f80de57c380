// A bitmap transfer in progress: walks the source rows of a stretch plan in
// reading order and places each one, stretched and converted to the band's
// pixel form, on a destination row. Each source row is decoded at most once;
// the caller replicates a placed row onto the further destination rows it
// covers. Run-length encoded rows are found through a table of decoder states
// taken in one pass over the stream, so only the rows the call needs are ever
// decoded, one row buffer at a time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dib/dib_reader.h"
#include "dib/rle_decoder.h"
#include "dib/stretch_map.h"

namespace bandrast {

class BrsDibTransfer {
 public:
  // Sets up the transfer of an open reader's bitmap by a ready plan, placing
  // pixels in the given form. False when a buffer cannot be allocated; then
  // nothing is drawn. Without fast paths every row goes through the general
  // stretch routine (the reference the fast paths are tested against).
  bool Begin(const BrsDibReader& reader, const DibStretchPlan& plan, DibPixelForm form, bool fastPaths = true);

  // Places the next source row at rowStart + visible left × bytes per pixel
  // and returns how many destination rows, from the first not yet covered, it
  // covers. A row that covers none is not decoded, unless it is the last one
  // (whose pixels then stay on the row it was given); once every visible row is
  // covered the answer is 0 and nothing is written.
  int NextDibRow(std::uint8_t* rowStart);

  int source_rows() const { return plan_.srcHeight; }
  int rows_read() const { return next_row_; }
  bool finished() const { return stepper_.finished(); }
  const DibStretchPlan& plan() const { return plan_; }
  DibPixelForm form() const { return form_; }
  // Byte offset of the visible left column in a row, and bytes of the placed span.
  std::size_t x_byte_offset() const { return static_cast<std::size_t>(plan_.visibleLeft) * BytesPerPixel(form_); }
  std::size_t span_bytes() const { return static_cast<std::size_t>(plan_.visibleWidth) * BytesPerPixel(form_); }

  // The pixels of one stored row as the transfer reads them (for a
  // run-length encoded bitmap, the decoded index row).
  const std::uint8_t* SourceRow(int storedRow);
  // Stretches one source row onto out (the visible left column).
  void PlaceRow(const std::uint8_t* row, std::uint8_t* out) const { place_(*this, row, out); }

  // Internals shared with the stretch routines.
  struct Layout {
    std::int32_t first = 0;    // first source pixel (reading order) that covers a column
    std::int32_t end = 0;      // one past the last one
    std::int32_t column = 0;   // its source column
    std::int32_t step = 1;     // +1, or -1 when mirrored
    bool unitRuns = false;     // every source pixel covers exactly one column
  };
  const Layout& layout() const { return layout_; }
  const std::int32_t* runs() const { return runs_.data(); }
  const std::uint8_t* table() const { return table_.data(); }
  const BrsDibReader& reader() const { return *reader_; }

 private:
  using PlaceFunction = void (*)(const BrsDibTransfer&, const std::uint8_t*, std::uint8_t*);

  const BrsDibReader* reader_ = nullptr;
  DibStretchPlan plan_;
  DibPixelForm form_ = DibPixelForm::kBandOrder;
  DibRowStepper stepper_{DibStretchPlan{}};
  int next_row_ = 0;
  Layout layout_;
  std::vector<std::int32_t> runs_;
  std::array<std::uint8_t, 768> table_{};
  PlaceFunction place_ = nullptr;
  // Run-length encoded sources: the decoder state at the start of each needed
  // stored row (from srcY0), and the buffer of the row decoded last.
  std::vector<BrsRleDecoder::State> rle_rows_;
  std::vector<std::uint8_t> rle_row_;
  int rle_row_decoded_ = -1;
};

}  // namespace bandrast

#include "dib/dib_transfer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/byte_order.h"

namespace bandrast {

namespace {

// What a stretch routine reads besides the row, held in locals so that the
// byte stores into the output cannot force them to be reloaded.
struct PixelContext {
  const std::uint8_t* table;
  DibChannel red, green, blue;
};

// Reads source pixel x of a row and gives its bytes in the output form.
template <DibFormat kFormat, DibPixelForm kForm>
inline void ReadPixel(const PixelContext& c, const std::uint8_t* row, int x, std::uint8_t* px) {
  if constexpr (kFormat == DibFormat::kIndexed1 || kFormat == DibFormat::kIndexed4 ||
                kFormat == DibFormat::kIndexed8 || kFormat == DibFormat::kRle4 || kFormat == DibFormat::kRle8) {
    unsigned index;
    if constexpr (kFormat == DibFormat::kIndexed1) {
      index = (row[x >> 3] >> (7 - (x & 7))) & 1u;
    } else if constexpr (kFormat == DibFormat::kIndexed4) {
      index = (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    } else {
      index = row[x];  // 8-bit rows and decoded run-length rows alike
    }
    if constexpr (kForm == DibPixelForm::kGray) {
      px[0] = c.table[index];
    } else {
      const std::uint8_t* entry = c.table + 3 * index;
      px[0] = entry[0];
      px[1] = entry[1];
      px[2] = entry[2];
    }
  } else {
    std::uint8_t red, green, blue;
    if constexpr (kFormat == DibFormat::kWord16) {
      const std::uint32_t word = platform::load_le16(row + 2 * x);
      red = c.red.Extract(word);
      green = c.green.Extract(word);
      blue = c.blue.Extract(word);
    } else if constexpr (kFormat == DibFormat::kBgr24) {
      const std::uint8_t* p = row + 3 * x;
      blue = p[0];
      green = p[1];
      red = p[2];
    } else {
      const std::uint8_t* p = row + 4 * x;  // bit-field masks of 32-bit rows are not used
      blue = p[0];
      green = p[1];
      red = p[2];
    }
    if constexpr (kForm == DibPixelForm::kGray) {
      px[0] = GrayLevel(red, green, blue);
    } else if constexpr (kForm == DibPixelForm::kBandOrder) {
      px[0] = blue;
      px[1] = green;
      px[2] = red;
    } else {
      px[0] = red;
      px[1] = green;
      px[2] = blue;
    }
  }
}

template <DibPixelForm kForm>
inline std::uint8_t* Put(std::uint8_t* out, const std::uint8_t* px) {
  if constexpr (kForm == DibPixelForm::kGray) {
    *out = px[0];
    return out + 1;
  } else {
    out[0] = px[0];
    out[1] = px[1];
    out[2] = px[2];
    return out + 3;
  }
}

// The general stretch routine: each source pixel, in reading order, covers its
// run of destination columns; its colour is read only when the run is not
// empty. Rows where every pixel covers one column skip the run table.
template <DibFormat kFormat, DibPixelForm kForm>
void StretchRow(const BrsDibTransfer& t, const std::uint8_t* row, std::uint8_t* out) {
  const BrsDibTransfer::Layout layout = t.layout();
  const std::int32_t* const runs = t.runs();
  const PixelContext context{t.table(), t.reader().red_channel(), t.reader().green_channel(),
                             t.reader().blue_channel()};
  int x = layout.column;
  std::uint8_t px[3];
  if (layout.unitRuns) {
    for (std::int32_t i = layout.first; i < layout.end; ++i, x += layout.step) {
      ReadPixel<kFormat, kForm>(context, row, x, px);
      out = Put<kForm>(out, px);
    }
    return;
  }
  for (std::int32_t i = layout.first; i < layout.end; ++i, x += layout.step) {
    std::int32_t n = runs[i];
    if (n <= 0) continue;
    ReadPixel<kFormat, kForm>(context, row, x, px);
    do {
      out = Put<kForm>(out, px);
    } while (--n > 0);
  }
}

// 24-bit rows at one to one in band order are the band's bytes already.
void CopyBgrRow(const BrsDibTransfer& t, const std::uint8_t* row, std::uint8_t* out) {
  const BrsDibTransfer::Layout& layout = t.layout();
  std::memcpy(out, row + 3 * static_cast<std::size_t>(layout.column),
              3 * static_cast<std::size_t>(layout.end - layout.first));
}

template <DibFormat kFormat>
auto ChooseForm(DibPixelForm form) {
  switch (form) {
    case DibPixelForm::kBandOrder: return &StretchRow<kFormat, DibPixelForm::kBandOrder>;
    case DibPixelForm::kBitmapOrder: return &StretchRow<kFormat, DibPixelForm::kBitmapOrder>;
    case DibPixelForm::kGray: break;
  }
  return &StretchRow<kFormat, DibPixelForm::kGray>;
}

auto ChooseRoutine(DibFormat format, DibPixelForm form) {
  switch (format) {
    case DibFormat::kIndexed1: return ChooseForm<DibFormat::kIndexed1>(form);
    case DibFormat::kIndexed4: return ChooseForm<DibFormat::kIndexed4>(form);
    case DibFormat::kIndexed8:
    case DibFormat::kRle4:
    case DibFormat::kRle8: return ChooseForm<DibFormat::kIndexed8>(form);
    case DibFormat::kWord16: return ChooseForm<DibFormat::kWord16>(form);
    case DibFormat::kBgr24: return ChooseForm<DibFormat::kBgr24>(form);
    case DibFormat::kBgrx32: break;
  }
  return ChooseForm<DibFormat::kBgrx32>(form);
}

}  // namespace

bool BrsDibTransfer::Begin(const BrsDibReader& reader, const DibStretchPlan& plan, DibPixelForm form,
                           bool fastPaths) {
  reader_ = &reader;
  plan_ = plan;
  form_ = form;
  stepper_ = DibRowStepper(plan);
  next_row_ = 0;
  rle_row_decoded_ = -1;
  place_ = nullptr;
  if (!reader.is_open() || plan.srcWidth <= 0 || plan.srcHeight <= 0 ||
      plan.srcX0 + plan.srcWidth > reader.width() || plan.srcY0 + plan.srcHeight > reader.height()) {
    return false;
  }
  try {
    BuildColumnRuns(plan, runs_);
    if (reader.compressed()) {
      rle_row_.assign(static_cast<std::size_t>(reader.width()), 0);
      rle_rows_.resize(static_cast<std::size_t>(plan.srcHeight));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }

  layout_ = Layout{};
  std::int32_t first = 0, end = 0;
  bool unit = true;
  if (HasUnitColumnRuns(plan)) {
    end = std::min(plan.srcWidth, plan.visibleWidth);
  } else {
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(runs_.size()); ++i) {
      if (runs_[i] == 0) continue;
      if (end == 0) first = i;
      else if (i != end) unit = false;  // a source pixel inside the span covers nothing
      if (runs_[i] != 1) unit = false;
      end = i + 1;
    }
  }
  layout_.first = first;
  layout_.end = end;
  layout_.column = end > 0 ? plan.SourceColumn(first) : 0;
  layout_.step = plan.mirrorX ? -1 : 1;
  layout_.unitRuns = end > 0 && unit;

  if (reader.bit_count() <= 8) reader.PrepareColourTable(form, table_);
  place_ = ChooseRoutine(reader.format(), form);
  if (fastPaths && layout_.unitRuns && !plan.mirrorX && reader.format() == DibFormat::kBgr24 &&
      form == DibPixelForm::kBandOrder) {
    place_ = &CopyBgrRow;
  }

  if (reader.compressed()) {
    // One pass over the stream up to the last needed row, keeping the decoder
    // state at the start of every needed row; rows are then decoded on demand
    // in whatever order the transfer reads them.
    BrsRleDecoder decoder(reader.bits(),
                          reader.format() == DibFormat::kRle4 ? BrsRleDecoder::Depth::kRle4 : BrsRleDecoder::Depth::kRle8,
                          reader.width());
    for (int r = 0; r < plan.srcY0 && !decoder.ended(); ++r) decoder.SkipRow();
    for (int k = 0; k < plan.srcHeight; ++k) {
      rle_rows_[static_cast<std::size_t>(k)] = decoder.state();
      if (k + 1 < plan.srcHeight && !decoder.ended()) decoder.SkipRow();
    }
  }
  return true;
}

const std::uint8_t* BrsDibTransfer::SourceRow(int storedRow) {
  if (!reader_->compressed()) return reader_->stored_row(storedRow);
  if (rle_row_decoded_ != storedRow) {
    BrsRleDecoder decoder(reader_->bits(),
                          reader_->format() == DibFormat::kRle4 ? BrsRleDecoder::Depth::kRle4 : BrsRleDecoder::Depth::kRle8,
                          reader_->width());
    decoder.Restore(rle_rows_[static_cast<std::size_t>(storedRow - plan_.srcY0)]);
    decoder.DecodeRow(rle_row_.data());
    rle_row_decoded_ = storedRow;
  }
  return rle_row_.data();
}

int BrsDibTransfer::NextDibRow(std::uint8_t* rowStart) {
  if (place_ == nullptr || next_row_ >= plan_.srcHeight || stepper_.finished()) return 0;
  const int covered = stepper_.Next();
  const int i = next_row_++;
  // A row that covers nothing is overwritten by the next one that covers a
  // row; only the last source row's pixels can stay, so only it is placed.
  if (covered > 0 || next_row_ == plan_.srcHeight) {
    PlaceRow(SourceRow(plan_.StoredRow(i)), rowStart + x_byte_offset());
  }
  return covered;
}

}  // namespace bandrast

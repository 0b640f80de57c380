/*
 * Encodes and decodes a stream of tagged, length-prefixed blocks. A builder starts with Block,
 * appends little-endian fields and closes with FinishBlock, which fills in the body length;
 * FrameBlock then cuts the finished block into records. In the other direction DecodeStream draws
 * bytes through PayloadSource, which strips record headers, gathers one block body at a time,
 * checks its size and its place in the block order, and calls the visitor. Band bodies pass
 * through DecodeBand and UnpackRow on the way. Failures are a false return with the reason in the
 * error string.
 */
#include "raster_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace cmdgen {
namespace {

// Four tag bytes and four length bytes; lengths in the stream count the body without this head.
constexpr std::size_t kBlockHead = 8;
// Bounds both the length a block claims and the size a band's rows decode to, because two coded
// bytes can expand to 128.
constexpr std::size_t kMaxBlockBody = 256u << 20;
// Largest right or bottom edge of a band. With left and top at zero or more, widths and heights
// then fit 32 signed bits.
constexpr std::int32_t kMaxSide = 1 << 20;

// The length field stays zero until FinishBlock writes it.
std::vector<std::uint8_t> Block(const char tag[4]) {
  std::vector<std::uint8_t> block(tag, tag + 4);
  block.resize(kBlockHead, 0);
  return block;
}

// Emits the low byte first by shifting, so the result does not depend on the byte order of the
// host.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutRect(std::vector<std::uint8_t>& out, const Rect& r) {
  Put32(out, static_cast<std::uint32_t>(r.left));
  Put32(out, static_cast<std::uint32_t>(r.top));
  Put32(out, static_cast<std::uint32_t>(r.right));
  Put32(out, static_cast<std::uint32_t>(r.bottom));
}
Rect ReadRect(platform::ByteReader& in) {
  Rect r;
  r.left = in.i32();
  r.top = in.i32();
  r.right = in.i32();
  r.bottom = in.i32();
  return r;
}

// Payload bytes of a stream, taken from page-data records when it is framed.
class PayloadSource {
 public:
  // Keeps a reference to the read function, which therefore has to outlive this object.
  explicit PayloadSource(const ReadFunction& read) : read_(read) {}

  // Reads exactly size payload bytes; false at a clean end (nothing read) or
  // with error set when the stream stops inside them.
  bool Take(std::uint8_t* out, std::size_t size, std::string& error) {
    std::size_t done = 0;
    while (done < size) {
      // A new record is looked for only when more bytes are wanted, so a block may span records:
      // one of 40000 bytes arrives as 32767 and 7233.
      if (record_left_ == 0 && !NextRecord(error, done == 0 && size > 0)) {
        // No error from NextRecord means the input ended between records. That is still a fault if
        // part of this request has been filled already.
        if (error.empty() && done > 0) error = "stream ends inside a block at offset " + std::to_string(offset_);
        return false;
      }
      // Stops at the record's edge; the loop then goes on in the next record.
      std::size_t n = std::min(size - done, record_left_);
      std::size_t got = RawSome(out + done, n);
      if (got < n) {
        // Unframed payloads end where the input ends; a framed record must be whole.
        if (framed_) error = "stream ends inside a record at offset " + std::to_string(offset_);
        else if (done + got > 0) error = "stream ends inside a block at offset " + std::to_string(offset_);
        return false;
      }
      done += n;
      record_left_ -= n;
    }
    return true;
  }

 private:
  // Moves to the next data record; at_boundary says an end here is clean.
  bool NextRecord(std::string& error, bool at_boundary) {
    if (!started_) {
      started_ = true;
      std::uint8_t first[2];
      std::size_t got = RawSome(first, 2);
      if (got == 0) return false;
      if (got < 2) {
        error = "stream of one byte";
        return false;
      }
      // A framed stream opens with a control record, whose first WORD is 0. A bare payload opens
      // with a tag, whose letters are not zero.
      framed_ = first[0] == 0 && first[1] == 0;
      if (!framed_) {
        // These two bytes are the start of the first tag, so they are put back for RawSome to
        // deliver again.
        pending_.assign(first, first + 2);
        // An unframed payload counts as one record without a length of its own; the end of the
        // input ends it.
        record_left_ = SIZE_MAX;
        return true;
      }
      // The zero WORD has just been read as the probe, so what remains of the control record is
      // its section number.
      if (!Section(error)) return false;
    }
    if (!framed_) {
      record_left_ = SIZE_MAX;
      return true;
    }
    // Passes over control records until a data record turns up.
    for (;;) {
      std::uint8_t head[2];
      std::size_t got = RawSome(head, 2);
      // An end exactly between records sets no error; Take decides whether it is clean.
      if (got == 0) return false;
      if (got < 2) {
        error = "stream ends inside a record header at offset " + std::to_string(offset_);
        return false;
      }
      std::uint16_t header = platform::load_le16(head);
      if (header == 0) {
        if (!Section(error)) return false;
        continue;
      }
      // The low 15 bits are the length: 0x9C41 gives 7233. The last-record bit is dropped because
      // block limits come from the block heads.
      record_left_ = header & 0x7FFF;
      // Reached by 0x8000, a last record with no bytes. A plain 0 was taken as a control record
      // above.
      if (record_left_ == 0) {
        error = "empty data record at offset " + std::to_string(offset_ - 2);
        return false;
      }
      (void)at_boundary;
      return true;
    }
  }
  // Consumes the section number without using it; the blocks themselves tell the decoder where it
  // is.
  bool Section(std::string& error) {
    std::uint8_t type[2];
    if (RawSome(type, 2) != 2) {
      error = "stream ends inside a control record at offset " + std::to_string(offset_);
      return false;
    }
    return true;
  }
  // Calls read_ again after a short read, since a source may deliver less than was asked. A result
  // below size therefore means the end of the input.
  std::size_t RawSome(std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size && !pending_.empty()) {
      out[done++] = pending_.front();
      pending_.erase(pending_.begin());
    }
    while (done < size) {
      std::size_t n = read_(out + done, size - done);
      if (n == 0) break;
      done += n;
    }
    offset_ += done;
    return done;
  }

  const ReadFunction& read_;
  std::vector<std::uint8_t> pending_;
  // Payload bytes still to come from the current record.
  std::size_t record_left_ = 0;
  std::uint64_t offset_ = 0;
  bool started_ = false;
  bool framed_ = false;
};

// Decodes one band body using the mode, planes and bits per dot of the document header. The errors
// here name the reason alone; DecodeStream adds the block's number and tag.
bool DecodeBand(platform::ByteReader& in, const DocumentHeader& header, Band& band, std::string& error) {
  band.band = ReadRect(in);
  band.dirty = ReadRect(in);
  band.row_count = in.u32();
  band.row_bytes = in.u32();
  // One check covers all the reads above. The comma expression stores the message and yields
  // false.
  if (!in.ok()) return error = "band block too short", false;
  const Rect& b = band.band;
  // Edges are compared before any width is taken: a difference of two
  // arbitrary edges need not fit.
  if (b.left < 0 || b.top < 0 || b.right <= b.left || b.bottom <= b.top || b.right > kMaxSide || b.bottom > kMaxSide)
    return error = "band rectangle out of range", false;
  const Rect& d = band.dirty;
  // Four zeros mean that nothing in the band was touched. This case has to be set apart because
  // the left < right test below would refuse it.
  bool empty = d.left == 0 && d.top == 0 && d.right == 0 && d.bottom == 0;
  if (!empty && (d.left < 0 || d.top < 0 || d.right > b.width() || d.bottom > b.height() || d.left >= d.right ||
                 d.top >= d.bottom))
    return error = "dirty rectangle outside its band", false;
  // A checksum band carries exactly 16 bytes after the fixed fields. The rows are cleared because
  // the same Band object is reused from block to block.
  if (header.mode == StreamMode::kChecksums) {
    if (band.row_count != 0) return error = "checksum band with rows", false;
    band.checksums[0] = in.u64();
    band.checksums[1] = in.u64();
    if (!in.ok() || in.remaining() != 0) return error = "checksum band of the wrong size", false;
    band.rows.clear();
    return true;
  }
  // Rows span the whole band width, not the dirty width: 16 dots need 2 bytes and 17 need 3.
  const std::uint64_t expected_bytes = (static_cast<std::uint64_t>(b.width()) * header.bits_per_dot + 7) / 8;
  if (band.row_bytes != expected_bytes) return error = "row size does not match the band width", false;
  // Only the dirty lines travel: a dirty rectangle from 3 to 10 must come with 7 rows.
  if (band.row_count != (empty ? 0u : static_cast<std::uint32_t>(d.height())))
    return error = "row count does not match the dirty rectangle", false;
  // Worked out in 64 bits and compared with the limit before anything is allocated, as the coded
  // size says little about the decoded one.
  const std::uint64_t decoded = static_cast<std::uint64_t>(band.row_count) * header.planes * band.row_bytes;
  if (decoded > kMaxBlockBody) return error = "band larger than this reader takes", false;
  band.rows.assign(static_cast<std::size_t>(decoded), 0);
  for (std::uint32_t r = 0; r < band.row_count; ++r) {
    for (std::uint32_t p = 0; p < header.planes; ++p) {
      // The planes of one line follow each other before the next line starts, the same order in
      // which Band::row finds them.
      std::uint16_t length = in.u16();
      auto code = in.view(length);
      if (!in.ok()) return error = "band rows cut short", false;
      // Band::row is a const accessor; the cast lets the row be unpacked in place in the vector
      // sized above.
      std::span<std::uint8_t> out(const_cast<std::uint8_t*>(band.row(r, p, header.planes)), band.row_bytes);
      if (!UnpackRow(code, out)) return error = "row code does not give the row", false;
    }
  }
  // Leftover bytes mean that the row count and the body disagree, so the band is refused.
  if (in.remaining() != 0) return error = "bytes after the band rows", false;
  return true;
}

}  // namespace

// Codes runs of two or more equal bytes as a pair and the rest as literals. The row 0, 0, 0, 5
// becomes 0xFE 0x00 (257 - 254 = 3 zeros) and then 0x00 0x05 (one literal byte). An empty row adds
// nothing to out.
void PackRow(std::span<const std::uint8_t> row, std::vector<std::uint8_t>& out) {
  std::size_t i = 0;
  const std::size_t n = row.size();
  while (i < n) {
    // Runs stop at 128, which gives control byte 129. A run of 2 gives 255, so 128 itself is not
    // produced.
    std::size_t run = 1;
    while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<std::uint8_t>(257 - run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    // Literal stretch up to the next run of two or more.
    std::size_t start = i;
    while (i < n && i - start < 128 && !(i + 1 < n && row[i + 1] == row[i])) ++i;
    if (i == start) ++i;
    out.push_back(static_cast<std::uint8_t>(i - start - 1));
    out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(start), row.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Refuses code that reads past its end or gives too many or too few bytes. Both limits are tested
// as remaining space, which cannot wrap. After a false return, out may be partly written.
bool UnpackRow(std::span<const std::uint8_t> code, std::span<std::uint8_t> out) {
  std::size_t in = 0, at = 0;
  while (in < code.size()) {
    std::uint8_t c = code[in++];
    if (c < 128) {
      std::size_t count = static_cast<std::size_t>(c) + 1;
      if (count > code.size() - in || count > out.size() - at) return false;
      std::memcpy(out.data() + at, code.data() + in, count);
      in += count;
      at += count;
    } else if (c > 128) {
      // Control byte 254 gives 257 - 254 = 3 copies of the byte that follows.
      std::size_t count = 257u - c;
      if (in >= code.size() || count > out.size() - at) return false;
      std::memset(out.data() + at, code[in++], count);
      at += count;
    } else {
      // Control byte 128 stands for neither a literal nor a run.
      return false;
    }
  }
  return at == out.size();
}

// h is the starting value, so passing the result of one call to the next hashes separate pieces as
// one. Rows can be chained this way without their padding; size 0 returns h unchanged.
std::uint64_t Fnv1a(const std::uint8_t* data, std::size_t size, std::uint64_t h) {
  for (std::size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 1099511628211ull;
  }
  return h;
}

// The order and widths of the fields must match the RSDH branch of DecodeStream. Four WORDs and
// five DWORDs make a body of 28 bytes.
std::vector<std::uint8_t> HeaderBlock(const DocumentHeader& h) {
  auto block = Block("RSDH");
  Put16(block, kStreamVersion);
  Put16(block, static_cast<std::uint16_t>(h.mode));
  Put16(block, h.planes);
  Put16(block, h.bits_per_dot);
  Put32(block, h.x_resolution);
  Put32(block, h.y_resolution);
  Put32(block, h.paper_width);
  Put32(block, h.paper_height);
  Put32(block, h.colour);
  FinishBlock(block);
  return block;
}

std::vector<std::uint8_t> PageStartBlock(const PageStart& page) {
  auto block = Block("RSPS");
  Put32(block, page.number);
  Put32(block, page.turned);
  Put32(block, page.colour_adjustment);
  Put32(block, page.halftone);
  FinishBlock(block);
  return block;
}

// Writes 40 body bytes and leaves the length open. The caller adds row_count rows for each plane
// and then calls FinishBlock.
std::vector<std::uint8_t> BandBlockHead(const Rect& band, const Rect& dirty, std::uint32_t row_count,
                                        std::uint32_t row_bytes) {
  auto block = Block("RSBD");
  PutRect(block, band);
  PutRect(block, dirty);
  Put32(block, row_count);
  Put32(block, row_bytes);
  return block;
}

// Reserves the WORD length, packs the row behind it and then fills the length in, since the coded
// size is known only afterwards. The coded row has to fit in 65535 bytes. Call it plane by plane
// within a row.
void AppendBandRow(std::vector<std::uint8_t>& block, std::span<const std::uint8_t> row) {
  std::size_t at = block.size();
  Put16(block, 0);
  PackRow(row, block);
  std::size_t length = block.size() - at - 2;
  block[at] = static_cast<std::uint8_t>(length);
  block[at + 1] = static_cast<std::uint8_t>(length >> 8);
}

// Has to come after the last append, because the length is taken from the size the block has now.
void FinishBlock(std::vector<std::uint8_t>& block) {
  std::uint32_t body = static_cast<std::uint32_t>(block.size() - kBlockHead);
  for (int i = 0; i < 4; ++i) block[4 + i] = static_cast<std::uint8_t>(body >> (8 * i));
}

// Row count and row size are zero; DecodeBand refuses a checksum band that claims rows.
std::vector<std::uint8_t> ChecksumBandBlock(const Rect& band, const Rect& dirty, std::uint64_t plane0,
                                            std::uint64_t plane1) {
  auto block = BandBlockHead(band, dirty, 0, 0);
  for (std::uint64_t v : {plane0, plane1})
    for (int i = 0; i < 8; ++i) block.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  FinishBlock(block);
  return block;
}

std::vector<std::uint8_t> PageEndBlock(bool cancelled) {
  auto block = Block("RSPE");
  Put32(block, cancelled ? 1 : 0);
  FinishBlock(block);
  return block;
}

std::vector<std::uint8_t> DocumentEndBlock(std::uint32_t pages) {
  auto block = Block("RSDE");
  Put32(block, pages);
  FinishBlock(block);
  return block;
}

// Each record holds at most 32767 bytes, which leaves bit 15 free for the end mark. A block of
// 40000 bytes gets the headers 0x7FFF and 0x9C41.
void FrameBlock(std::span<const std::uint8_t> block, std::vector<std::uint8_t>& out) {
  std::size_t at = 0;
  do {
    std::size_t n = std::min(kMaxRecordPayload, block.size() - at);
    bool last = at + n == block.size();
    Put16(out, static_cast<std::uint16_t>(n | (last ? 0x8000u : 0u)));
    out.insert(out.end(), block.begin() + static_cast<std::ptrdiff_t>(at),
               block.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < block.size());
}

// The leading zero WORD tells a control record from data. A framed stream must start with one, or
// PayloadSource takes it for bare payload.
void FrameSection(std::uint16_t section, std::vector<std::uint8_t>& out) {
  Put16(out, 0);
  Put16(out, section);
}

// Three flags hold the position in the stream: a header seen, a page open, the document ended. The
// visitor is called as blocks arrive, so it may already have received pages when a later block
// makes the result false.
bool DecodeStream(const ReadFunction& read, StreamVisitor& visitor, std::string& error) {
  PayloadSource source(read);
  DocumentHeader header;
  bool have_header = false, in_page = false, ended = false;
  std::vector<std::uint8_t> body;
  Band band;
  for (std::uint64_t index = 0;; ++index) {
    std::uint8_t head[kBlockHead];
    // An empty message is how a clean end is told from a fault, so text from before must not
    // linger.
    error.clear();
    if (!source.Take(head, kBlockHead, error)) {
      if (!error.empty()) return false;
      if (!have_header) return error = "empty stream", false;
      // The input may end between blocks once a document end has been seen.
      if (!ended) return error = "stream ends before its document end", false;
      return true;
    }
    const std::string tag(reinterpret_cast<const char*>(head), 4);
    const std::uint32_t length = platform::load_le32(head + 4);
    if (length > kMaxBlockBody) return error = "block " + std::to_string(index) + " too long", false;
    // Grown as the bytes arrive, so a length from the stream alone allocates little.
    body.clear();
    for (std::size_t got = 0; got < length;) {
      const std::size_t step = std::min<std::size_t>(length - got, std::size_t{1} << 20);
      body.resize(got + step);
      if (!source.Take(body.data() + got, step, error)) {
        // The input can end just where a step begins. Take then reports a clean end, but the block
        // is incomplete.
        if (error.empty()) error = "stream ends inside block " + std::to_string(index);
        return false;
      }
      got += step;
    }
    platform::ByteReader in(body.data(), body.size());
    const std::string where = " (block " + std::to_string(index) + ", \"" + tag + "\")";
    if (tag == "RSDH") {
      // A further header is accepted between pages and replaces the earlier one.
      if (in_page) return error = "document header inside a page" + where, false;
      std::uint16_t version = in.u16();
      std::uint16_t mode = in.u16();
      header.planes = in.u16();
      header.bits_per_dot = in.u16();
      header.x_resolution = in.u32();
      header.y_resolution = in.u32();
      header.paper_width = in.u32();
      header.paper_height = in.u32();
      header.colour = in.u32();
      if (!in.ok() || in.remaining() != 0) return error = "document header of the wrong size" + where, false;
      if (version != kStreamVersion) return error = "unknown stream version " + std::to_string(version), false;
      // The mode is checked before it is cast to the enum, and a plane count of zero is refused.
      if (mode > 1 || header.planes == 0 || header.planes > kMaxPlanes || header.bits_per_dot != 1)
        return error = "unsupported document header" + where, false;
      header.mode = static_cast<StreamMode>(mode);
      have_header = true;
      // A new document needs a document end of its own.
      ended = false;
      if (!visitor.Header(header)) return error = "stopped by the reader" + where, false;
    } else if (!have_header) {
      return error = "stream does not begin with a document header", false;
    } else if (tag == "RSPS") {
      if (in_page) return error = "page start inside a page" + where, false;
      PageStart page;
      page.number = in.u32();
      page.turned = in.u32();
      page.colour_adjustment = in.u32();
      page.halftone = in.u32();
      if (!in.ok() || in.remaining() != 0) return error = "page start of the wrong size" + where, false;
      in_page = true;
      if (!visitor.PageBegin(page)) return error = "stopped by the reader" + where, false;
    } else if (tag == "RSBD") {
      if (!in_page) return error = "band outside a page" + where, false;
      // DecodeBand leaves a bare reason, so the block's place is appended here.
      if (!DecodeBand(in, header, band, error)) return error += where, false;
      if (!visitor.BandData(band)) return error = "stopped by the reader" + where, false;
    } else if (tag == "RSPE") {
      if (!in_page) return error = "page end outside a page" + where, false;
      std::uint32_t cancelled = in.u32();
      if (!in.ok() || in.remaining() != 0 || cancelled > 1) return error = "bad page end" + where, false;
      in_page = false;
      if (!visitor.PageEnd(cancelled != 0)) return error = "stopped by the reader" + where, false;
    } else if (tag == "RSDE") {
      if (in_page) return error = "document end inside a page" + where, false;
      std::uint32_t pages = in.u32();
      if (!in.ok() || in.remaining() != 0) return error = "bad document end" + where, false;
      ended = true;
      if (!visitor.DocumentEnd(pages)) return error = "stopped by the reader" + where, false;
    } else {
      return error = "unknown block" + where, false;
    }
  }
}

}  // namespace cmdgen

// The element of a text record (class 5): the string, the raster font decoded
// from byte runs with room for its base offset in front, and the widths.
#include <cstring>

#include "elements/draw_mode.h"
#include "elements/element_factory.h"
#include "elements/payloads.h"
#include "elements/row_decoders.h"
#include "files/record_format.h"
#include "status/heap_buffer.h"
#include "elements/payload_checks.h"
#include "status/replay_exception.h"

namespace replaycore {

using namespace record;

namespace {

bool IsNoRectangle(const BYTE* p) {
  return I16(p) == kNoRectangle && I16(p + 2) == kNoRectangle && I16(p + 4) == kNoRectangle &&
         I16(p + 6) == kNoRectangle;
}

// Copies the string and widths and decodes the font into its own buffers, because the scratch
// buffer is reused after construction.
class TextElement : public DrawElement {
 public:
  explicit TextElement(const ElementSource& source) : DrawElement(source.offset) {
    DWORD size = 0;
    const BYTE* r = ReadRecordToScratch(source, size);
    TextPayload& p = payload_;
    p.clip = Rect16(r + 2);
    p.opaqueRect = Rect16(r + 10);
    // Points into the payload itself; DrawElement forbids copying, so the address holds.
    p.opaque = IsNoRectangle(r + 10) ? nullptr : &p.opaqueRect;
    p.x = I16(r + 18);
    p.y = I16(r + 20);
    p.count = I16(r + 22);
    p.options = U16(r + 24);
    // Must precede the other mode fields, since it overwrites the entire mode.
    p.drawMode = ColoursDrawMode(U32(r + 28), U32(r + 32));
    p.drawMode.bkMode = I16(r + 26);
    p.drawMode.TBreakExtra = I16(r + 36);
    p.drawMode.BreakExtra = I16(r + 38);
    p.drawMode.BreakErr = I16(r + 40);
    p.drawMode.BreakRem = I16(r + 42);
    p.drawMode.BreakCount = I16(r + 44);
    p.drawMode.CharExtra = I16(r + 46);
    std::memcpy(p.textXform, r + 48, sizeof p.textXform);

    const DWORD string_size = U32(r + 67);
    const DWORD font_size = U32(r + 71);
    const WORD base = U16(r + 75);
    const SHORT width_count = I16(r + 79);
    // A negative count would turn into a huge size once widened, and a base above 0x7FFF would not
    // fit the SHORT fontBase.
    if (width_count < 0 || base > 0x7FFF) RejectPayload();
    // String, font and widths lie back to back behind the header. The sum is 64-bit so that two
    // large DWORD sizes cannot wrap around and pass the comparison.
    const std::uint64_t end = static_cast<std::uint64_t>(kTextHeader) + string_size + font_size + 2ull * width_count;
    if (end > size) RejectPayload();
    const BYTE* string = r + kTextHeader;
    const BYTE* font = string + string_size;
    const BYTE* widths = font + font_size;

    if (string_size) {
      string_.Resize(string_size);
      std::memcpy(string_.data(), string, string_size);
      p.string = static_cast<const char*>(string_.data());
    }
    p.stringSize = string_size;
    p.fontBase = static_cast<SHORT>(base);
    if (font_size) {
      // The font begins with two 4-byte values, bytes per row and row count; the run stream
      // follows them.
      if (font_size < 8) RejectPayload();
      const DWORD row_bytes = U32(font), row_count = U32(font + 4);
      // Limits the size before memory is allocated: n stream bytes can yield at most 63 * n
      // decoded bytes.
      const std::uint64_t decoded = CheckedByteRunSize(row_bytes, row_count, font_size - 8);
      const std::uint64_t image = base + decoded;
      if (image > 0xFFFFFFFFu) RejectPayload();
      // Room for the base comes first: with base 4 and 10 rows of 6 bytes, the image is 64 bytes
      // and the decoded font starts at byte 4.
      font_.Resize(image);
      std::memset(font_.data(), 0, base);
      if (decoded) DecodeByteRuns(font + 8, font_size - 8, row_bytes, row_count, font_.bytes() + base);
      // A font that decodes to nothing is reported as null with size 0, even when base bytes were
      // allocated.
      p.font = decoded ? font_.bytes() + base : nullptr;
      p.fontImageSize = decoded ? static_cast<std::size_t>(image) : 0;
    }
    if (width_count > 0) {
      widths_.Resize(2ull * width_count);
      // The widths may start at an odd address after a string of odd length, so they are copied
      // bytewise before being used as SHORTs.
      std::memcpy(widths_.data(), widths, 2ull * width_count);
      p.widths = static_cast<const SHORT*>(widths_.data());
    }
    p.widthCount = static_cast<std::size_t>(width_count);
  }

  const void* Payload(DrawCommandFile*, int& kind) override {
    kind = kKindText;
    return &payload_;
  }

 private:
  // Starts out zeroed, so the string, font and widths pointers remain null when their parts are
  // empty.
  TextPayload payload_{};
  HeapBuffer string_{0};
  HeapBuffer font_{0};
  HeapBuffer widths_{0};
};

}  // namespace

std::unique_ptr<DrawElement> BuildTextElement(const ElementSource& source) {
  return std::make_unique<TextElement>(source);
}

}  // namespace replaycore

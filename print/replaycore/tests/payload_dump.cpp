/*
 * Turns an element's payload into one line of text, so that tests can compare elements as strings.
 * DumpPayload picks the payload type from the kind and prints its fields. Memory blocks are
 * reduced to size and checksum, and a drawing mode is reduced to the fields that matter for that
 * kind plus a verdict on the rest. Wording in capitals marks a broken expectation, so it stands
 * out in a failed comparison.
 */
#include "payload_dump.h"

#include <cstdint>
#include <cstring>
#include <sstream>

#include "elements/payloads.h"

namespace replaycore::testing {

namespace {

// Null gives 0. The multiplication is unsigned and wraps at 32 bits, as the hash needs.
std::uint32_t Checksum(const void* data, std::size_t size) {
  if (!data) return 0;
  std::uint32_t sum = 2166136261u;  // FNV-1a
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) sum = (sum ^ bytes[i]) * 16777619u;
  return sum;
}

std::string Rect(const RECT& r) {
  std::ostringstream out;
  out << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
  return out.str();
}

// A present block prints as its size, "b#" and the checksum in hex, so an address never enters the
// text and runs stay comparable. A null block prints as "null" whatever size was passed.
std::string Block(const void* data, std::size_t size) {
  std::ostringstream out;
  if (!data)
    out << "null";
  else
    out << size << "b#" << std::hex << Checksum(data, size) << std::dec;
  return out.str();
}

// The DRAWMODE fields named, then whether every other byte stayed zero.
std::string Mode(const bandrast::DRAWMODE& m, bool rop2, bool bk_mode, bool colours, bool text) {
  std::ostringstream out;
  // Each field that is printed is then set to 0 in this copy. What remains nonzero at the end is a
  // field the caller did not ask for.
  bandrast::DRAWMODE rest = m;
  out << "mode{";
  // The comma joins printing and clearing into one statement, so both depend on the flag.
  if (rop2) out << "rop2=" << m.Rop2 << " ", rest.Rop2 = 0;
  if (bk_mode) out << "bkMode=" << m.bkMode << " ", rest.bkMode = 0;
  if (colours) {
    // The hex setting stays on the stream until it is changed, so it is reset before the decimal
    // fields that follow.
    out << std::hex << "bk=" << m.bkColor << " text=" << m.TextColor << std::dec << " ";
    rest.bkColor = rest.TextColor = 0;
  }
  if (text) {
    out << "breaks=" << m.TBreakExtra << "," << m.BreakExtra << "," << m.BreakErr << "," << m.BreakRem << ","
        << m.BreakCount << "," << m.CharExtra << " ";
    rest.TBreakExtra = rest.BreakExtra = rest.BreakErr = rest.BreakRem = rest.BreakCount = rest.CharExtra = 0;
  }
  bandrast::DRAWMODE zero;
  // The comparison covers the raw bytes of the structure, padding included, so the reference is
  // cleared with memset rather than field by field.
  std::memset(&zero, 0, sizeof zero);
  out << (std::memcmp(&rest, &zero, sizeof zero) == 0 ? "rest 0}" : "REST NOT 0}");
  return out.str();
}

}  // namespace

// The payload is cast according to kind alone, so the two must come from the same element; a wrong
// pair would read the memory as another type. Except for the reset kind and unknown kinds, payload
// must not be null.
std::string DumpPayload(int kind, const void* payload) {
  std::ostringstream out;
  out << "kind " << kind << ": ";
  switch (kind) {
    case kKindBitmapBlit: {
      const auto& p = *static_cast<const BitmapBlitPayload*>(payload);
      // Planes and depth are cast to int so that they print as numbers even where the fields are
      // byte-sized, which a stream would print as characters.
      out << "at " << p.x << "," << p.y << " bitmap{type " << p.bitmap.bmType << " " << p.bitmap.bmWidth << "x"
          << p.bitmap.bmHeight << " row " << p.bitmap.bmWidthBytes << " planes " << int(p.bitmap.bmPlanes) << " bpp "
          << int(p.bitmap.bmBitsPixel) << " bits " << Block(p.bitmap.bmBits, p.bitsSize) << "} src " << p.srcX << ","
          << p.srcY << " size " << p.cx << "x" << p.cy << std::hex << " rop " << p.rop << std::dec << " brush "
          << p.brush << " " << Mode(p.drawMode, false, false, true, false);
      break;
    }
    case kKindPatternBlit: {
      const auto& p = *static_cast<const PatternBlitPayload*>(payload);
      out << "at " << p.x << "," << p.y << " size " << p.cx << "x" << p.cy << std::hex << " rop " << p.rop
          << std::dec << " brush " << p.brush << " " << Mode(p.drawMode, false, false, true, false);
      break;
    }
    case kKindOwnFigure: {
      const auto& p = *static_cast<const OwnFigurePayload*>(payload);
      // The clip is optional. When present it should point at the clipRect inside this same
      // payload; a pointer to anywhere else prints "NOT OWN", since such a rectangle could
      // disappear before the element is replayed.
      out << "style " << p.style << " count " << p.count << " points " << Block(p.points, p.pointsSize) << " pen "
          << p.pen << " brush " << p.brush << " " << Mode(p.drawMode, true, true, true, false) << " clip "
          << (p.clip ? Rect(*p.clip) : "null") << (p.clip && p.clip != &p.clipRect ? " NOT OWN" : "");
      break;
    }
    case kKindSetDrawState: {
      const auto& p = *static_cast<const DrawStatePayload*>(payload);
      out << "pen " << p.pen << " brush " << p.brush << " " << Mode(p.drawMode, true, true, true, false);
      break;
    }
    case kKindResetDrawState:
      // This kind carries no data, so the pointer is only tested and never followed.
      out << (payload ? "NOT NULL" : "null");
      break;
    case kKindStateFigure: {
      const auto& p = *static_cast<const StateFigurePayload*>(payload);
      out << "style " << p.style << " count " << p.count << " points " << Block(p.points, p.pointsSize) << " clip "
          << Rect(p.clip);
      break;
    }
    case kKindPixel: {
      const auto& p = *static_cast<const PixelPayload*>(payload);
      out << "at " << p.x << "," << p.y << std::hex << " colour " << p.colour << std::dec << " "
          << Mode(p.drawMode, true, false, false, false);
      break;
    }
    case kKindPixelRect: {
      const auto& p = *static_cast<const PixelRectPayload*>(payload);
      // Both corners are printed as stored, without turning them into a width and height.
      out << p.x1 << "," << p.y1 << " to " << p.x2 << "," << p.y2 << std::hex << " colour " << p.colour << std::dec
          << " " << Mode(p.drawMode, true, false, false, false);
      break;
    }
    case kKindDibToDevice: {
      const auto& p = *static_cast<const DibToDevicePayload*>(payload);
      // Scans print as first+count, so "4+8" means eight scans starting at scan 4.
      out << "at " << p.x << "," << p.y << " scans " << p.firstScan << "+" << p.scanCount << " clip " << Rect(p.clip)
          << " " << Mode(p.drawMode, false, false, true, false) << " bits " << Block(p.bits, p.bitsSize) << " info "
          << Block(p.info, p.infoSize);
      break;
    }
    case kKindStretchDib: {
      const auto& p = *static_cast<const StretchDibPayload*>(payload);
      // The bits print as "null" unless the picture is loaded at the time of the dump, so the same
      // element can give different text before and after loading.
      out << "dst " << p.dstX << "," << p.dstY << " " << p.dstWidth << "x" << p.dstHeight << " src " << p.srcX << ","
          << p.srcY << " " << p.srcWidth << "x" << p.srcHeight << " bits " << Block(p.bits, p.bitsSize) << " info "
          << Block(p.info, p.infoSize) << std::hex << " rop " << p.rop << std::dec << " brush " << p.brush << " "
          << Mode(p.drawMode, false, false, true, false) << " clip " << Rect(p.clip);
      break;
    }
    case kKindText: {
      const auto& p = *static_cast<const TextPayload*>(payload);
      // The string is printed by its stored size and needs no terminator. The font pointer lies
      // fontBase into its image, so that amount is subtracted to hash the image from its start; a
      // null font is left alone. Widths are 2 bytes each, hence the doubled count.
      out << "at " << p.x << "," << p.y << " clip " << Rect(p.clip) << " string "
          << (p.string ? std::string(p.string, p.stringSize) : "null") << " count " << p.count << " font "
          << Block(p.font ? p.font - p.fontBase : nullptr, p.fontImageSize) << " base " << p.fontBase << " "
          << Mode(p.drawMode, false, true, true, true) << " xform " << Block(p.textXform, sizeof p.textXform)
          << " widths " << Block(p.widths, p.widthCount * 2) << " opaque " << (p.opaque ? Rect(*p.opaque) : "null")
          << " options " << p.options;
      break;
    }
    // An unknown kind is named in the text without touching the payload.
    default:
      out << "unknown";
  }
  return out.str();
}

}  // namespace replaycore::testing

/*
 * Walks a page through the engine's element store and prints one line per record, then decodes the
 * pens and brushes those records named. `DumpPage` drives it: it opens and indexes the store, and
 * `Describe` turns each payload into words while collecting object offsets in two sets. The sets
 * are complete only after the last record, so `DumpObject` runs over them afterwards, against a
 * separate object store. Engine exceptions are caught stage by stage, and `Failure` joins the
 * stage, the engine's message and what `FileProblem` finds wrong with the file.
 */
#include "drawfix/page_dump.h"

#include <cinttypes>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "common/toolsupport/counted_nouns.h"
#include "common/toolsupport/messages.h"
#include "common/toolsupport/replay_status.h"
#include "elements/payloads.h"
#include "objects/object_store.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "status/replay_exception.h"
#include "store/draw_element_store.h"

namespace drawfix {
namespace {

using namespace replaycore;

// The common reflected CRC-32, with all ones as start value and final inversion, so sums can be
// compared with those of other tools: the text "123456789" gives CBF43926 and zero bytes give
// 00000000.
std::uint32_t Crc32(const void* data, std::size_t size) {
  // A static local, so the 256 entries are computed on the first call and reused after that.
  static const auto table = [] {
    std::vector<std::uint32_t> t(256);
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Null and empty differ here: a null pointer gives "none", while a valid pointer with size 0 still
// gives a count and a checksum of 00000000.
std::string Bytes(const void* data, std::size_t size) {
  char crc[16];
  if (!data) return "none";
  std::snprintf(crc, sizeof crc, "%08" PRIx32, Crc32(data, size));
  return toolsupport::Counted(size, "byte") + " crc " + crc;
}

// -1 is the mark for no object. Any other value is printed unsigned, so an offset with its top bit
// set does not show as negative.
std::string Object(LONG offset) {
  if (offset == -1) return "none";
  return "@" + std::to_string(static_cast<DWORD>(offset));
}

// One line's element part; the pens and brushes it names go to `pens` and `brushes`.
std::string Describe(int kind, const void* payload, std::set<DWORD>& pens, std::set<DWORD>& brushes) {
  char text[512];
  // Leaves out the -1 mark, which would otherwise become offset 4294967295 and be looked up in the
  // object file. The set drops repeats, so a brush used by many records is listed once.
  auto note = [](std::set<DWORD>& set, LONG offset) {
    if (offset != -1) set.insert(static_cast<DWORD>(offset));
  };
  switch (kind) {
    case kKindBitmapBlit: {
      const auto& p = *static_cast<const BitmapBlitPayload*>(payload);
      note(brushes, p.brush);
      // The strings made by `Object` and `Bytes` are temporaries that live until the end of this
      // full expression, so their `c_str()` pointers are good for the call but must not be kept
      // beyond it. `snprintf` cuts the line at the size of `text` rather than overrunning it.
      std::snprintf(text, sizeof text, "bitmap blit to %d,%d %dx%d from %d,%d, source %dx%d %d bit rows of %u, brush %s, bits %s",
                    p.x, p.y, p.cx, p.cy, p.srcX, p.srcY, p.bitmap.bmWidth, p.bitmap.bmHeight, p.bitmap.bmBitsPixel,
                    p.bitmap.bmWidthBytes, Object(p.brush).c_str(), Bytes(p.bitmap.bmBits, p.bitsSize).c_str());
      break;
    }
    case kKindPatternBlit: {
      const auto& p = *static_cast<const PatternBlitPayload*>(payload);
      note(brushes, p.brush);
      std::snprintf(text, sizeof text, "pattern blit %d,%d %dx%d rop %06" PRIX32 ", brush %s", p.x, p.y, p.cx, p.cy,
                    p.rop, Object(p.brush).c_str());
      break;
    }
    case kKindOwnFigure: {
      const auto& p = *static_cast<const OwnFigurePayload*>(payload);
      note(pens, p.pen);
      note(brushes, p.brush);
      std::snprintf(text, sizeof text, "figure style %d count %d, pen %s, brush %s, %s, points %s", p.style, p.count,
                    Object(p.pen).c_str(), Object(p.brush).c_str(), p.clip ? "clipped" : "no clip",
                    Bytes(p.points, p.pointsSize).c_str());
      break;
    }
    case kKindSetDrawState: {
      const auto& p = *static_cast<const DrawStatePayload*>(payload);
      note(pens, p.pen);
      note(brushes, p.brush);
      std::snprintf(text, sizeof text, "set drawing state, pen %s, brush %s, rop2 %d", Object(p.pen).c_str(),
                    Object(p.brush).c_str(), p.drawMode.Rop2);
      break;
    }
    case kKindResetDrawState:
      std::snprintf(text, sizeof text, "reset drawing state");
      break;
    case kKindStateFigure: {
      const auto& p = *static_cast<const StateFigurePayload*>(payload);
      std::snprintf(text, sizeof text, "figure style %d count %d, points %s", p.style, p.count,
                    Bytes(p.points, p.pointsSize).c_str());
      break;
    }
    case kKindPixel: {
      const auto& p = *static_cast<const PixelPayload*>(payload);
      std::snprintf(text, sizeof text, "pixel %d,%d colour %06" PRIX32, p.x, p.y, p.colour);
      break;
    }
    case kKindPixelRect: {
      const auto& p = *static_cast<const PixelRectPayload*>(payload);
      std::snprintf(text, sizeof text, "pixels %d,%d to %d,%d colour %06" PRIX32, p.x1, p.y1, p.x2, p.y2, p.colour);
      break;
    }
    case kKindDibToDevice: {
      const auto& p = *static_cast<const DibToDevicePayload*>(payload);
      std::snprintf(text, sizeof text, "DIB to %d,%d scans %d+%d, %dx%d %d bit, info %s, bits %s", p.x, p.y,
                    p.firstScan, p.scanCount, p.info->bmiHeader.biWidth, p.info->bmiHeader.biHeight,
                    p.info->bmiHeader.biBitCount, toolsupport::Counted(p.infoSize, "byte").c_str(),
                    Bytes(p.bits, p.bitsSize).c_str());
      break;
    }
    case kKindStretchDib: {
      const auto& p = *static_cast<const StretchDibPayload*>(payload);
      note(brushes, p.brush);
      std::snprintf(text, sizeof text,
                    "stretched DIB to %d,%d %dx%d from %d,%d %dx%d, %dx%d %d bit, info %s, bits %s", p.dstX,
                    p.dstY, p.dstWidth, p.dstHeight, p.srcX, p.srcY, p.srcWidth, p.srcHeight,
                    p.info->bmiHeader.biWidth, p.info->bmiHeader.biHeight, p.info->bmiHeader.biBitCount,
                    toolsupport::Counted(p.infoSize, "byte").c_str(), Bytes(p.bits, p.bitsSize).c_str());
      break;
    }
    case kKindText: {
      const auto& p = *static_cast<const TextPayload*>(payload);
      // The recorded count is signed, and a damaged record may hold a negative one.
      const std::string characters = p.count >= 0 ? toolsupport::Counted(static_cast<std::uint64_t>(p.count), "character")
                                                  : std::to_string(p.count) + " characters";
      // `font` points `fontBase` past the start of the font image, so stepping back by that much
      // makes the checksum cover the image from its first byte. The null test has to come before
      // the subtraction, so that a text without a font prints "none".
      std::snprintf(text, sizeof text, "text at %d,%d, %s (%s), %s, %s, font %s", p.x, p.y, characters.c_str(),
                    toolsupport::Counted(p.stringSize, "byte").c_str(), toolsupport::Counted(p.widthCount, "width").c_str(),
                    p.opaque ? "opaque" : "no opaque rectangle",
                    Bytes(p.font ? p.font - p.fontBase : nullptr, p.fontImageSize).c_str());
      break;
    }
    default:
      // Kinds with no case of their own still get a line, so the listing keeps one line per
      // record.
      std::snprintf(text, sizeof text, "element kind %d", kind);
  }
  return text;
}

void DumpObject(ObjectStore& store, DWORD offset, bool pen, std::FILE* out) {
  DWORD length = 0;
  // With no buffer, this call only asks for the record's length; the second call below fetches the
  // data.
  store.Get(offset, nullptr, 0, &length);
  // The length comes from the file and may claim anything, as `DrawObjectWriter::LengthOnly` can
  // write. Checking it before the vector is sized keeps a length of FFFFFFFF in a 100-byte file
  // from asking for 4 GB.
  if (length > store.FileSize()) throw ReplayException::FileReadError();
  std::vector<std::uint8_t> data(length);
  if (length) store.Get(offset, data.data(), length, &length);
  // Both readers give 0 for a field that does not lie wholly inside the data, so a short record
  // prints zeros instead of reading past the end. In a 4-byte brush, for example, the style is
  // read but the colour at bytes 2 to 5 comes out as 0.
  auto u16 = [&](std::size_t at) { return at + 2 <= data.size() ? data[at] | data[at + 1] << 8 : 0; };
  auto u32 = [&](std::size_t at) { return at + 4 <= data.size() ? static_cast<std::uint32_t>(u16(at) | u16(at + 2) << 16) : 0u; };
  const std::string size = toolsupport::Counted(length, "byte");
  if (pen)
    std::fprintf(out, "  @%" PRIu32 " pen, %s, style %d width %d colour %06" PRIX32 "\n", offset, size.c_str(),
                 u16(0), static_cast<std::int16_t>(u16(2)), u32(6));
  else if (u16(0) == 3)
    std::fprintf(out, "  @%" PRIu32 " pattern brush, %s, %dx%d %d bit, bits %s\n", offset, size.c_str(),
                 static_cast<std::int16_t>(u16(22)), static_cast<std::int16_t>(u16(24)), length > 29 ? data[29] : 0,
                 Bytes(length > 52 ? data.data() + 52 : nullptr, length > 52 ? length - 52 : 0).c_str());
  else
    std::fprintf(out, "  @%" PRIu32 " brush, %s, style %d colour %06" PRIX32 " hatch %d background %06" PRIX32 "\n",
                 offset, size.c_str(), u16(0), u32(2), static_cast<std::int16_t>(u16(6)), u32(8));
}

// What keeps a file from being read, in words: missing, a folder, refused to
// this user, or empty; nothing for a file that opens and has bytes.
std::string FileProblem(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "cannot open it: " + toolsupport::ErrorWords(GetLastError());
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "it is a folder, not a file";
  // Sharing both read and write lets the open succeed while another handle has the file open for
  // writing, so that alone is not reported as a problem.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "cannot open it: " + toolsupport::ErrorWords(GetLastError());
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  CloseHandle(file);
  // Both halves must be zero: a file of exactly 4 GB has a low half of 0 and a high half of 1.
  if (low == 0 && high == 0) return "the file is empty";
  return {};
}

// The step that failed and the file it worked on, the engine's message, and
// its status in words, with what keeps the file from being read when
// something does.
std::string Failure(const ReplayException::RepExp& e, const std::string& step, const std::string& path) {
  std::string text = step + " '" + path + "' failed: " + e.message() + " " + toolsupport::ReplayStatusWords(e.status());
  // The file is examined now, after the engine failed, so these words give its present state.
  if (const std::string problem = FileProblem(path); !problem.empty()) text += "; " + problem;
  return text;
}

}  // namespace

bool DumpPage(const std::string& page, const std::optional<std::string>& objects, std::FILE* out, std::string& error) {
  // Declared outside the `try` blocks so that opening and indexing can each have a handler naming
  // its own step, while the store lives on for the loop.
  std::unique_ptr<DrawElementStore> store;
  std::set<DWORD> pens, brushes;
  try {
    store = std::make_unique<DrawElementStore>(nullptr, page.c_str());
  } catch (const ReplayException::RepExp& e) {
    error = Failure(e, "opening the page", page);
    return false;
  }
  try {
    store->Index();
  } catch (const ReplayException::RepExp& e) {
    error = Failure(e, "reading the records of the page", page);
    return false;
  }
  std::fprintf(out, "%s: %s\n", page.c_str(), toolsupport::Counted(store->Count(), "record").c_str());
  for (DWORD i = 0; i < store->Count(); ++i) {
    try {
      const WORD type = store->Kind(i);
      RECT bounds{};
      store->Bounds(i, bounds);
      // The lock is held until the line is printed, because `Describe` reads the payload and the
      // bytes it points to. Moving `Unlock` up would leave those reads outside the lock.
      store->Lock(i);
      int kind = -1;
      const void* payload = store->Get(i, kind);
      // The type word is shown as low byte, then high byte: 0x0305 prints as 5/3. This call also
      // fills `pens` and `brushes` through `Describe`.
      std::fprintf(out, "#%" PRIu32 " @%" PRIu32 " %d/%d bounds %d,%d,%d,%d kind %d: %s\n", i, store->RecordOffset(i),
                   type & 0xFF, type >> 8, bounds.left, bounds.top, bounds.right, bounds.bottom, kind,
                   Describe(kind, payload, pens, brushes).c_str());
      store->Unlock(i);
    } catch (const ReplayException::RepExp& e) {
      error = Failure(e, "reading record " + std::to_string(i) + " of the page", page);
      return false;
    }
  }
  if (!objects) return true;
  std::unique_ptr<ObjectStore> object_store;
  try {
    object_store = std::make_unique<ObjectStore>(objects->c_str());
  } catch (const ReplayException::RepExp& e) {
    error = Failure(e, "opening the draw-object file", *objects);
    return false;
  }
  try {
    ObjectStore& store_objects = *object_store;
    std::fprintf(out, "%s: %s, %s named\n", objects->c_str(), toolsupport::Counted(pens.size(), "pen").c_str(),
                 toolsupport::Counted(brushes.size(), "brush", "brushes").c_str());
    // The sets are ordered, so objects come out by ascending offset, not in the order the page
    // uses them. An offset named both as pen and as brush is listed twice, decoded each way.
    for (const DWORD offset : pens) DumpObject(store_objects, offset, true, out);
    for (const DWORD offset : brushes) DumpObject(store_objects, offset, false, out);
  } catch (const ReplayException::RepExp& e) {
    error = Failure(e, "reading the draw-object file", *objects);
    return false;
  }
  return true;
}

}  // namespace drawfix

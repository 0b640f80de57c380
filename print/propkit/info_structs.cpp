// The page and job information structures of the printer-command generator,
// and the display names of papers, sources and media.
#include <cstdio>
#include <cstring>

#include "config_query.h"
#include "model_loader.h"
#include "model_lookups.h"
#include "page_layout.h"
#include "platform/byte_order.h"
#include "platform/memory.h"
#include "platform/message_box.h"
#include "print_properties.h"
#include "propkit.h"

namespace propkit {
namespace {

// Fills two byte-packed structures from a device mode and its model data, and looks up paper,
// source and media names in a resource library. Callers create a structure, fill it as often as
// needed and then destroy it, with the same kind each time. The kind 0 structure keeps at offset
// 46 a pointer to a separately allocated colour block, which creation, filling and destruction all
// share. Numbers are stored little-endian at fixed offsets, mostly as 32 bits, so negative values
// appear in two's complement.
void Put(std::uint8_t* s, std::size_t at, std::int64_t v) { platform::store_le32(s + at, static_cast<std::uint32_t>(v)); }

bool FillPageInfo(Services& services, const DevMode& d, const ModelData& model, std::uint8_t* s) {
  const bool colour = d.color() != 1;
  // An ICMMethod of 2 overrides AdjustMode with 1, which also zeroes the fields below that need A
  // to be 0.
  const int A = d.u32(dm::ICMMethod) == 2 ? 1 : d.i16(dm::AdjustMode);
  const int V = d.i16(dm::AdjustVariant);
  // Stays 0 for monochrome. In colour, A 0 lets V decide: V 2 gives 2, V 3 gives 4, V 1 gives 0.
  int code = 0;
  if (colour) {
    if (A == 2) code = 10;
    else if (A == 4) code = 4;
    else if (A == 0) code = V == 0 ? 10 : V == 2 ? 2 : V == 3 ? 4 : 0;
  }
  platform::store_le16(s, 1);
  Put(s, 2, code);
  Put(s, 6, PageTurned(d));
  const int ht = d.i16(dm::HalftoneCode);
  Put(s, 10, ht == 0 ? 0 : ht == 1 ? 2 : ht == 2 ? 3 : 1);
  Put(s, 14, A == 0 ? d.i16(426) : 0);
  Put(s, 18, A == 0 ? d.i16(428) : 0);
  const bool values = A == 0 && d.color() == 2 && V != 3;
  for (int i = 0; i < 4; ++i) Put(s, 22 + 4 * i, values ? d.i16(430 + 2 * i) : 0);
  // The default is 150 or 180 by model flag; A 3 forces 220, and a nonzero GammaValue counts only
  // when A is 0.
  int gamma = (model.flags1 & 0x100) ? 180 : 150;
  if (A == 3) gamma = 220;
  if (A == 0 && d.i16(dm::GammaValue) != 0) gamma = d.i16(dm::GammaValue);
  Put(s, 38, gamma);
  Put(s, 42, 0);

  // Offset 46 is not pointer-aligned, hence memcpy. The field must already hold null or a live
  // block, because a non-null value is reused or freed below.
  std::uint8_t* block = nullptr;
  std::memcpy(&block, s + 46, sizeof(block));
  const int n = std::min(model.flags2 & 0xF, 6);  // the record holds six colour ids
  if ((model.flags2 & 0x100) && n != 0) {
    if (!block) block = static_cast<std::uint8_t*>(GlobalLock(GlobalAlloc(GHND, kColourSetSize)));
    if (!block) return false;
    std::memset(block, 0, kColourSetSize);
    std::memcpy(block, "CW:", 3);
    block[3] = n == 4 ? 2 : n == 6 ? 3 : 1;
    auto record = ReadConfigRecord(services, d.deviceName());
    for (int i = 0; i < n; ++i)
      block[4 + i] = record && record->id_enable == 1 ? static_cast<std::uint8_t>(record->ids[i]) : 0x32;
    // Two closing bytes follow the ids: with n 4 the ids fill 4 to 7 and these land at 8 and 9.
    block[4 + n] = 0xFE;
    block[5 + n] = 0xFF;
  } else if (block) {
    // Without colour ids the block is released and null is stored back, so DestroyStruct will not
    // free it again.
    HGLOBAL h = GlobalHandle(block);
    GlobalUnlock(h);
    GlobalFree(h);
    block = nullptr;
  }
  std::memcpy(s + 46, &block, sizeof(block));
  return true;
}

// A mode_value other than 2 is returned unchanged. For 2, the media flags refine it, and the 9
// case is tested last so it wins over 15. At xres 600, a width from 9600 or a width plus height
// above 14400 gives 9.
std::int64_t MediaMode(const DevMode& d, const ModelData& model) {
  const ResolutionRecord* res = CurrentResolution(d, model);
  const MediaRecord* media = res ? ModelData::at(model.media, res->media_index) : nullptr;
  if (!media) return 0;
  if (media->mode_value != 2) return media->mode_value;
  const int out = d.i16(dm::OutputPaper);
  std::int64_t mode = (media->flags & 2) && (out == 263 || out == 264) ? 15 : 2;
  if (media->flags & 1) {
    const std::int64_t w = d.i32(dm::OutWidth), h = d.i32(dm::OutHeight), rx = d.xres();
    if (w >= 16 * rx || w + h > 24 * rx || d.bit16(dm::SourceBits, 0)) mode = 9;
  }
  return mode;
}

void FillJobInfo(Services& services, const DevMode& d, const ModelData& model, std::uint8_t* s) {
  const std::int64_t rx = d.xres(), ry = d.yres();
  const int factor = d.i16(dm::FactorCode);
  platform::store_le16(s, 1);
  Put(s, 2, d.color() == 1 ? 0 : 2);
  const int dot = d.i16(dm::DotKind);
  Put(s, 6, dot == 1 ? 0 : dot == 3 ? 2 : dot == 6 ? 3 : 1);
  Put(s, 10, rx);
  Put(s, 14, ry);
  // With xres 600, factors 1 and 3 give 1200, 4 gives 2400, 5 gives 300 and others keep 600.
  Put(s, 18, factor == 1 || factor == 3 ? rx * 2 : factor == 4 ? rx * 4 : factor == 5 ? rx / 2 : rx);
  Put(s, 22, factor == 2 || factor == 3 || factor == 4 ? ry * 2 : ry);
  Put(s, 26, d.i32(dm::OutWidth));
  Put(s, 30, d.i32(dm::OutHeight));
  const int out = d.i16(dm::OutputPaper);
  auto [pw, pl] = PaperSize(d, model, out);
  const Margins m1 = PaperMarginsForInfo(d, model, out, false, !d.bit16(dm::Centring, 1));
  // Scales from 360ths to dots: 2976 less margins of 60 and 60 at 600 is 2856 * 600 / 360 = 4760.
  // The multiplication runs in 64 bits before the result is narrowed to 16.
  Put(s, 34, static_cast<std::int16_t>((std::int64_t(pw) - m1[0] - m1[2]) * rx / 360));
  Put(s, 38, static_cast<std::int16_t>((std::int64_t(pl) - m1[1] - m1[3]) * ry / 360));
  Put(s, 42, std::int64_t(d.i32(dm::OutWidth)) - d.i32(dm::OutMargins) - d.i32(dm::OutMargins + 8));
  Put(s, 46, std::int64_t(d.i32(dm::OutHeight)) - d.i32(dm::OutMargins + 4) - d.i32(dm::OutMargins + 12));
  const Margins m2 = PaperMarginsForInfo(d, model, out, true, true);
  // The same margins computed on a copy with centring bit 0 cleared; the difference in the first
  // margin is the shift that bit causes, and 0 when it was already clear.
  DevMode uncentred = d;
  uncentred.setBit16(dm::Centring, 0, false);
  const Margins before = PaperMarginsForInfo(uncentred, model, out, true, true);
  Put(s, 50, (std::int64_t(m2[0]) - before[0]) * rx / 360);
  Put(s, 54, std::int64_t(m2[1]) * ry / 360);
  Put(s, 58, MediaMode(d, model));
  const ResolutionRecord* res = CurrentResolution(d, model);
  const std::uint32_t rflags = res ? res->flags : 0;
  Put(s, 62, (rflags & 0x4000) ? 2 : 1);
  Put(s, 66, d.i16(dm::Copies));
  int dots = d.u8(dm::DotOptions) & 7;
  // The resolution record overrides bit 1 of the user's options; 0x800 beats 0x1000 when both are
  // set.
  if (rflags & 0x800)
    dots |= 2;
  else if (rflags & 0x1000)
    dots &= ~2;
  Put(s, 70, dots);
  const std::uint16_t b466 = d.u16(dm::SourceBits), b462 = d.u16(dm::Switches);
  std::uint32_t flags = 0;
  if (b466 & 1) flags |= 1;
  if (b466 & 0x200) flags |= 0x400;
  // Depends on the two flags set just above, so it must follow them.
  if ((flags & 0x401) && (b466 & 0x800) && !(b466 & 0x400)) flags |= 0x800;
  if (b466 & 0x40) flags |= 0x20;
  if (b466 & 0x80) flags |= 0x40;
  flags |= (b462 & 7u) << 1;
  if (d.bit16(dm::Centring, 1)) flags |= 0x10;
  if (d.turned180()) flags |= 0x180;
  if (d.layoutCode() < 0) flags |= 0x200;
  // Toggles rather than sets, so it has to come after the 180-degree step: turned and mirrored
  // together leave 0x100, mirrored alone gives 0x80.
  if (d.mirrored()) flags ^= 0x80;
  Put(s, 74, flags);
  Put(s, 78, 0);
  Put(s, 82, d.defaultSource());
  Put(s, 86, out);
  // 0xFFFF remains when the model lacks the flag or the record has no such value.
  std::uint16_t mi = 0xFFFF;
  if (model.flags2 & 0x400)
    if (auto record = ReadConfigRecord(services, d.deviceName()); record && record->mi_present)
      mi = static_cast<std::uint16_t>(record->mi_value);
  platform::store_le16(s + 90, mi);
}

// Cuts at the first space followed by a digit: "A4 210 x 297 mm" becomes "A4". Text without such a
// space comes back whole.
std::string CutBeforeNumber(const std::string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == ' ' && text[i + 1] >= '0' && text[i + 1] <= '9') return text.substr(0, i);
  return text;
}

// Returns the text length without its terminator, or for kind 2 the number of sources; -1 means
// failure or nothing found.
int PaperString(Services& services, void* catalogue, const DevMode& d, int kind, char* out, int size) {
  if (kind < 0 || kind > 5) return -1;
  auto stem = CatalogueText(services, catalogue, d, kCatalogueResource);
  if (!stem) return -1;
  const std::string path = services.SystemDirectory() + *stem + ".DLL";
  auto library = services.LoadResourceLibrary(path);
  if (!library.module) {
    char text[400];
    std::snprintf(text, sizeof text, kind == 1 ? "_FILE_ %s Error Code # = %d" : "%s Error Code # = %d", path.c_str(),
                  static_cast<int>(library.error));
    services.ShowMessage(text, kind == 1 ? "UI RC 32 DLL:Load Error" : "Load Error", MB_OK);
    return -1;
  }
  // Unloads the library on every return below, so names must be copied out before then.
  struct Free {
    Services& s;
    void* m;
    ~Free() { s.FreeResourceLibrary(m); }
  } free_library{services, library.module};
  auto loaded = LoadModelData(services, catalogue, d, false);
  if (!loaded) return -1;
  const ModelData& model = *loaded;

  if (kind == 2) {
    const bool option = InstalledOption(services, d, model);
    int count = 0;
    for (const auto& source : model.sources) {
      if ((source.flags & 0x8000) && !option) continue;
      // Each source takes a 24-byte slot with at least one closing zero. Slots that do not fit are
      // skipped but still counted, so a null buffer yields the count; 50 bytes hold two.
      if (out && size >= (count + 1) * 24) {
        auto name = services.ResourceString(library.module, 1500 + source.name_number, 24);
        std::memset(out + count * 24, 0, 24);
        if (name) std::memcpy(out + count * 24, name->data(), std::min<std::size_t>(name->size(), 23));
      }
      ++count;
    }
    return count == 0 ? -1 : count;
  }
  std::optional<std::string> text;
  int paper_id = d.paperSize();
  if (kind == 3) {
    const ResolutionRecord* res = CurrentResolution(d, model);
    const MediaRecord* media = res ? ModelData::at(model.media, res->media_index) : nullptr;
    if (!media || media->name_number > 255 || media->name_number < 0) return -1;  // no extra-name table
    text = services.ResourceString(library.module, 1100 + media->name_number, 64);
  } else if (FitToPaper(d)) {
    if (kind == 1 || kind == 5) paper_id = d.i16(dm::OutputPaper);
    text = services.ResourceString(library.module, paper_id, 128);
  } else {
    // Indexes past the model's papers continue into the user forms: with 10 papers, index 12 is
    // form 2.
    const int index = d.i16(dm::PaperIndex);
    if (index >= 0 && index < static_cast<int>(model.papers.size())) {
      text = services.ResourceString(library.module, paper_id, 128);
    } else if (const UserForm* form = ModelData::at(model.forms, long(index) - long(model.papers.size()))) {
      text = form->nameText();
    }
  }
  if (!text || text->empty()) return -1;
  if ((kind == 4 || kind == 5) && !(paper_id >= 768 && paper_id <= 780)) *text = CutBeforeNumber(*text);
  const int length = static_cast<int>(text->size());
  // A short buffer is left untouched, yet the length is returned; "A4" returns 2 and needs 3
  // bytes.
  if (out && size > length) std::memcpy(out, text->c_str(), length + 1);
  return length;
}

}  // namespace
}  // namespace propkit

using namespace propkit;

extern "C" {

// GHND zeroes the memory, which the first fill relies on when it reads the block pointer.
LPVOID CreateStruct(HGLOBAL, int kind) {
  const std::size_t size = kind == 0 ? kPageInfoSize : kind == 1 ? kJobInfoSize : 0;
  if (!size) return nullptr;
  auto* s = static_cast<std::uint8_t*>(GlobalLock(GlobalAlloc(GHND, size)));
  if (!s) return nullptr;
  if (kind == 0) {
    std::uint8_t* block = static_cast<std::uint8_t*>(GlobalLock(GlobalAlloc(GHND, kColourSetSize)));
    std::memcpy(s + 46, &block, sizeof(block));
  }
  return s;
}

BOOL GetStruct(HGLOBAL handle, int kind, LPVOID structure) {
  if ((kind != 0 && kind != 1) || !structure) return 0;
  LockedProps props(handle);
  if (!props) return 0;
  Services& services = CurrentServices();
  const DevMode d = props.devmode();
  auto loaded = LoadModelData(services, props.block().catalogue, d, false);
  if (!loaded) return 0;
  auto* s = static_cast<std::uint8_t*>(structure);
  if (kind == 0) return FillPageInfo(services, d, *loaded, s) ? 1 : 0;
  // Has to precede FillJobInfo, which reads the configuration record.
  if (loaded->flags2 & 0x500) RefreshPrinterConfiguration(services, d.deviceName());
  FillJobInfo(services, d, *loaded, s);
  return 1;
}

// The colour block goes first, since its only pointer lives inside the structure. A null structure
// or unknown kind still returns 1.
BOOL DestroyStruct(HGLOBAL, int kind, LPVOID structure) {
  if ((kind != 0 && kind != 1) || !structure) return 1;
  if (kind == 0) {
    std::uint8_t* block = nullptr;
    std::memcpy(&block, static_cast<std::uint8_t*>(structure) + 46, sizeof(block));
    if (block) {
      HGLOBAL h = GlobalHandle(block);
      GlobalUnlock(h);
      GlobalFree(h);
    }
  }
  HGLOBAL h = GlobalHandle(structure);
  GlobalUnlock(h);
  GlobalFree(h);
  return 1;
}

int Get_PaperString(HGLOBAL handle, int kind, LPSTR out, int size) {
  LockedProps props(handle);
  if (!props) return -1;
  return PaperString(CurrentServices(), props.block().catalogue, props.devmode(), kind, out, size);
}

}  // extern "C"

/*
 * Answers queries about a device mode and applies changes to it, with one switch over option ids
 * for each direction. The exported functions lock the handle and pass the block's catalogue,
 * rotation result and device mode to GetOption or SetOption. Queries return the option's size
 * whether or not the buffer could take the value, so a caller can ask for the size first with a
 * null buffer. Changes are made on a local device mode that Set_ReplayOption stores back into the
 * block afterwards. The two switches number their options separately: id 4 reads the placement
 * table but writes a watermark.
 */
#include "replay_options.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "devmode_merge.h"
#include "model_loader.h"
#include "model_lookups.h"
#include "page_layout.h"
#include "platform/byte_order.h"
#include "print_properties.h"
#include "propkit.h"

namespace propkit {
namespace {

// Returns 4 even when nothing was written; a buffer under four bytes is left untouched.
int PutDword(std::uint8_t* out, int size, std::uint32_t value) {
  if (out && size >= 4) platform::store_le32(out, value);
  return 4;
}

// Fills 8 words for variant 1 and 15 for variant 2; other variants need 0 bytes and write nothing.
// Variant 2 with a buffer of 32 to 59 bytes gets the first 8 words only, yet the result is still
// 60.
int Geometry(Services& services, void* catalogue, const DevMode& d, int variant, std::uint8_t* out, int size) {
  const int needed = variant == 1 ? 32 : variant == 2 ? 60 : 0;
  if (!out || needed == 0 || size < 32) return needed;
  const bool turned = PageTurned(d);
  std::int32_t v[15] = {};
  const std::int32_t ml = d.i32(dm::OutMargins), mt = d.i32(dm::OutMargins + 4), mr = d.i32(dm::OutMargins + 8),
                     mb = d.i32(dm::OutMargins + 12);
  // The subtraction runs in 64 bits so that extreme margins cannot overflow a signed 32-bit value
  // on the way.
  const std::int32_t pw = static_cast<std::int32_t>(std::int64_t(d.i32(dm::OutWidth)) - ml - mr);
  const std::int32_t ph = static_cast<std::int32_t>(std::int64_t(d.i32(dm::OutHeight)) - mt - mb);
  v[0] = turned ? d.yres() : d.xres();
  v[1] = turned ? d.xres() : d.yres();
  v[2] = turned ? ph : pw;
  v[3] = turned ? pw : ph;
  if (turned) {
    // A turned page shifts the margins round by one place: 10, 20, 30, 40 in stored order come out
    // as 20, 30, 40, 10.
    v[4] = mt, v[5] = mr, v[6] = mb, v[7] = ml;
  } else {
    v[4] = ml, v[5] = mt, v[6] = mr, v[7] = mb;
  }
  int words = 8;
  bool source_limits = false;
  if (variant == 2 && size >= 60) {
    words = 15;
    if (auto loaded = LoadModelData(services, catalogue, d, false)) {
      const int s = CurrentSourceIndex(d, *loaded);
      std::int64_t width = 0, length = 0;
      // With no current source both limits stay 0 and are still written, because the model data
      // did load.
      if (s >= 0) {
        // Adding half the divisor rounds to the nearest dot. At 600 dots, a width of 2880 gives
        // (1728000 + 180) / 360 = 4800, and a length of 2970 gives (1782000 + 127) / 254 = 7016.
        width = (std::int64_t(loaded->sources[s].max_printable_width) * d.xres() + 180) / 360;
        length = (std::int64_t(loaded->sources[s].max_user_length) * d.yres() + 127) / 254;
      }
      v[8] = static_cast<std::int32_t>(turned ? length : width);
      v[9] = static_cast<std::int32_t>(turned ? width : length);
      source_limits = true;
    }
    const int source = d.defaultSource();
    if (source == 257) {
      // At 600 dots this is (30000 + 254) / 508 = 59. It goes into words 10 and 12, or 11 and 13
      // when turned, so that it follows the page round.
      const std::int32_t margin = (d.xres() * 50 + 254) / 508;
      if (turned)
        v[11] = v[13] = margin;
      else
        v[10] = v[12] = margin;
    }
    // Sources that match none of these cases leave word 14 at 0.
    if (source == 4)
      v[14] = 3;
    else if (source == 256 || source == 257)
      v[14] = d.bit16(dm::SourceBits, 10) ? 1 : 2;
    else if (source >= 512 && source <= 516)
      v[14] = 1;
  }
  // Without model data the source's limits (words 8 and 9) are left as the caller had them.
  for (int i = 0; i < words; ++i)
    if (source_limits || (i != 8 && i != 9)) platform::store_le32(out + 4 * i, static_cast<std::uint32_t>(v[i]));
  return needed;
}

}  // namespace

int OutputType(const DevMode& d) {
  int c = d.color() == 2 ? 1 : 2;
  // Colour value 2 gives 257 when AdjustMode is 2, or when AdjustMode and AdjustVariant are both
  // 0, and otherwise 1. Any other colour value gives 2.
  if (c == 1 && (d.i16(dm::AdjustMode) == 2 || (d.i16(dm::AdjustMode) == 0 && d.i16(dm::AdjustVariant) == 0))) c = 257;
  return c & 0xFFFF;
}

std::uint32_t SpoolEstimate(std::int64_t w, std::int64_t h, const DevMode& d, int bits) {
  if (w <= 0 || h <= 0) return 0;
  WidenByResolutionCode(d, w, h);
  // Two 64-bit factors can exceed 64 bits, hence the 128-bit product. The shift by 13 divides bits
  // by 8192, giving units of 1024 bytes: 4800 by 6800 dots at 1 bit is 32640000, which gives 3984.
  // Larger results stop at 0xFFFFFFFF instead of wrapping.
  const unsigned __int128 product = static_cast<unsigned __int128>(w) * static_cast<unsigned __int128>(h) * bits;
  const unsigned __int128 value = product >> 13;
  return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

int GetOption(Services& services, void* catalogue, DWORD rotated, const DevMode& d, int id, int variant,
              std::uint8_t* out, int size) {
  auto dword = [&](std::uint32_t value) { return PutDword(out, size, value); };
  switch (id) {
    case kOutputType: return dword(OutputType(d));
    case kRotationClass: return dword(RotationClass(d));
    case kPageGeometry: return Geometry(services, catalogue, d, variant, out, size);
    case kLayoutCount: return dword(static_cast<std::uint32_t>(LayoutCount(d)));
    case kPlacementTable: {
      const int count = LayoutCount(d);
      if (out) {
        const auto table = PlacementTable(d);
        // Only whole entries are written: 200 bytes take two of 84.
        const std::size_t fit = size > 0 ? std::min<std::size_t>(table.size(), size / kPagePlacementSize) : 0;
        for (std::size_t i = 0; i < fit; ++i) EncodePagePlacement(table[i], out + i * kPagePlacementSize);
      }
      // The size keeps the sign of the layout count: a count of -4 fills up to four entries but
      // returns -336.
      return static_cast<int>(kPagePlacementSize) * count;  // at most 256 entries
    }
    case kPageFileCopies: return dword(d.bit16(dm::Switches, 8));
    case kCopies: return dword(static_cast<std::uint32_t>(std::int32_t(d.i16(dm::Copies))));
    case kCollate: return dword(d.i16(dm::Collate) == 1);
    case kSourceSwitch: return dword(d.i16(dm::SourceSwitch) == 1);
    case kProgress: return dword(d.bit16(dm::Switches464, 1));
    case kPreview: return dword(d.bit16(dm::Switches464, 2));
    case kPhotoEnhance: return dword(d.i16(dm::AdjustMode) == 2);
    case kPhotoParams: {
      if (out && size >= 24) {
        // The fourth value turns a stored 1 into 0, 2 into 5 and 21 into 100.
        const std::uint32_t v[6] = {d.u16(402), d.u32(406), d.u32(410), d.u32(414) * 5 - 5, d.u32(418), d.u32(422)};
        for (int i = 0; i < 6; ++i) platform::store_le32(out + 4 * i, v[i]);
      }
      return 24;
    }
    case kWatermarkPresent: {
      const int needed = variant == 2 ? 8 : 4;
      if (!out) return needed;
      dword(d.i16(dm::WatermarkOn) == 1);
      if (variant == 2 && size >= 8) {
        // Stays 1 when the model data cannot be loaded; only flag 0x200 of loaded data clears it.
        std::uint32_t editable = 1;
        if (auto loaded = LoadModelData(services, catalogue, d, false))
          if (loaded->flags1 & 0x200) editable = 0;
        platform::store_le32(out + 4, editable);
      }
      return needed;
    }
    case kWatermarkRecord: {
      if (!out || size < kWatermarkRecordSize) return kWatermarkRecordSize;
      auto loaded = LoadModelData(services, catalogue, d, true);
      if (!loaded) return kWatermarkRecordSize;
      WatermarkEntry entry = WatermarkAt(*loaded, d.i16(dm::WatermarkIndex));
      // Blackens the local entry only; the loaded table keeps its colour.
      if (d.color() == 1) entry[wm::Colour] = entry[wm::Colour + 1] = entry[wm::Colour + 2] = 0;
      platform::store_le32(out, d.i16(dm::WatermarkOn) == 1);
      std::memcpy(out + 4, entry.data(), entry.size());
      return kWatermarkRecordSize;
    }
    case kNoTopBottomMargins: return dword(d.bit16(dm::SourceBits, 0));
    case kMirror: return dword(RotationCode(d));
    case kWatermarkFilePath:
    case kWatermarkLibraryPath:
    case kResourceLibraryPath: {
      auto path = CataloguePath(services, catalogue, d, id);
      if (!path) return -1;
      if (out && size >= static_cast<int>(path->size()) + 1) std::memcpy(out, path->c_str(), path->size() + 1);
      // This is the fixed buffer size to provide, not the path's length. A path that does not fit
      // with its terminator is not written at all.
      return static_cast<int>(kMaxPath);
    }
    case kSpoolEstimate: {
      std::uint32_t value = 0;
      // A size query skips loading the model data. If loading fails, the estimate is 0.
      if (out) {
        if (auto loaded = LoadModelData(services, catalogue, d, false)) {
          const std::int64_t w = std::int64_t(d.i32(dm::OutWidth)) - d.i32(dm::OutMargins) - d.i32(dm::OutMargins + 8);
          const std::int64_t h = std::int64_t(d.i32(dm::OutHeight)) - d.i32(dm::OutMargins + 4) - d.i32(dm::OutMargins + 12);
          value = SpoolEstimate(w, h, d, loaded->flags2 & 0xF);
        }
      }
      return dword(value);
    }
    case kTurned: return dword(PageTurned(d));
    case kAutoRotated: return dword(rotated);
    case kAlwaysOne: return dword(1);
    default: return -1;
  }
}

// A known id returns its size even when in is null or the change was not applied, so only -1 for
// an unknown id is a distinct answer.
int SetOption(Services& services, void* catalogue, DWORD rotated, DevMode& d, int id, const std::uint8_t* in) {
  switch (id) {
    case 0:
      if (in) d.setBit16(dm::Switches, 0, in[0] & 1);
      return 4;
    case 1:
      if (in) d.setBit16(dm::Switches, 1, in[0] & 1);
      return 4;
    case 2:
      // The input is not read here: the request only takes colour value 2 to 1, and not once the
      // page has been rotated automatically. The request is a separate copy because the merge
      // changes d.
      if (rotated == 0 && d.color() == 2) {
        DevMode request = d;
        request.set16(dm::Color, 1);
        MergeDevMode(services, catalogue, d, request);
      }
      return 4;
    case 4: {
      if (!in) return kWatermarkRecordSize;
      auto loaded = LoadModelData(services, catalogue, d, true);
      if (!loaded || !loaded->watermarks) return kWatermarkRecordSize;
      ModelData& model = *loaded;
      WatermarkEntry entry;
      std::memcpy(entry.data(), in + 4, entry.size());
      // The entry's own first word is its index, read as signed so that 0xFFFF becomes -1 and is
      // rejected.
      const long index = static_cast<std::int16_t>(platform::load_le16(entry.data()));
      if (index < 0 || static_cast<std::size_t>(index) >= model.watermarks->entries.size())
        return kWatermarkRecordSize;  // an entry outside the table changes nothing
      // The table must hold the new entry before it is selected, since the selection, check and
      // layout all work from the model.
      model.watermarks->entries[index] = entry;
      SelectWatermark(d, model, index);
      if (platform::load_le32(in) != 0) {
        d.set16(dm::WatermarkOn, 1);
        // The check can switch the watermark off again, so the switch is read once more before the
        // layout.
        CheckWatermark(d, model);
        if (d.i16(dm::WatermarkOn) == 1) LayoutWatermark(services, d, model);
      } else {
        d.set16(dm::WatermarkOn, 0);
      }
      // The whole table is written even when the watermark is switched off, so the edited entry is
      // kept.
      WriteWatermarkFile(services, catalogue, d, *model.watermarks);
      return kWatermarkRecordSize;
    }
    default:
      return -1;
  }
}

}  // namespace propkit

using namespace propkit;

extern "C" {

int Get_ReplayOption(HGLOBAL handle, int id, int variant, LPVOID out, int size) {
  LockedProps props(handle);
  // An unusable handle gives the same -1 as an unknown option.
  if (!props) return -1;
  return GetOption(CurrentServices(), props.block().catalogue, props.block().rotated, props.devmode(), id, variant,
                   static_cast<std::uint8_t*>(out), size);
}

int Set_ReplayOption(HGLOBAL handle, int id, int, LPVOID in, int) {
  LockedProps props(handle);
  if (!props) return -1;
  DevMode d = props.devmode();
  const int result = SetOption(CurrentServices(), props.block().catalogue, props.block().rotated, d, id,
                               static_cast<const std::uint8_t*>(in));
  // The block changes only here, after the option has run; the stored rotation result is not
  // updated.
  props.store(d);
  return result;
}

}  // extern "C"

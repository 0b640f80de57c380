// Driver-data items: the printer driver's settings dialogs read and change
// single settings of a device mode in the driver's context block, and each
// change repairs the settings that depend on it.
#include <algorithm>
#include <cstring>
#include <tuple>

#include "devmode_merge.h"
#include "model_loader.h"
#include "model_lookups.h"
#include "platform/byte_order.h"
#include "propkit.h"

namespace propkit {
namespace {

// Results shared by the item functions: -1 for an item that is unknown or unavailable, -2 for a
// refused value or record, and -7 when the model tables offer nothing suitable.
constexpr int kDone = 0;
constexpr int kNotHandled = -1;
constexpr int kBadValue = -2;
constexpr int kNoMatch = -7;

using platform::load_le16;
using platform::load_le32;
using platform::store_le16;
using platform::store_le32;

// The pointer refers to the caller's block and is not owned, whereas the driver name is a copy.
struct Context {
  std::uint8_t* devmode_bytes;
  std::string driver;
};

// The word at offset 122 is a signed distance from the start of the block to the device mode, so
// the mode may also lie before the block. The driver name at 128 is read up to its NUL or 31
// characters. The caller must have ruled out a null context.
Context Resolve(void* context) {
  auto* block = static_cast<std::uint8_t*>(context);
  const std::int16_t distance = static_cast<std::int16_t>(load_le16(block + 122));
  std::size_t n = 0;
  while (n < 31 && block[128 + n] != 0) ++n;
  return {block + distance, std::string(reinterpret_cast<const char*>(block + 128), n)};
}

// Besides giving the level, this is the list of known items: the range, get and set entry points
// reject an item when the result is negative. A new item must be added here as well as in the
// switches.
int Level(int item) {
  switch (item) {
    case 20: return 1;
    case 10: case 30: case 40: case 50: case 60: case 70: case 203: case 204: case 210: return 2;
    case 80: case 200: case 201: case 205: case 206: return 3;
    default: return -1;
  }
}

// Source rule classes: 0 free, 1 forced on, 2 forced off, -1 not available.
int RuleClass(int nibble) { return nibble <= 2 ? 0 : nibble == 3 ? 1 : nibble == 4 ? 2 : -1; }
// Without a source the setting counts as free. Flags 0x300 hold rule 3 and give class 1. Rules 1
// and 2 are free here, although ReselectSourceAndPaper uses them to choose a starting value.
int CentringClass(const SourceRecord* s) { return s ? RuleClass((s->flags >> 8) & 0xF) : 0; }
int SwitchClass(const SourceRecord* s) { return s ? RuleClass((s->flags >> 4) & 0xF) : 0; }

// Both leading words must match exactly, so a record of another size is refused before its fields
// are read or written.
bool Header(const std::uint8_t* r, std::uint32_t version, std::uint32_t size) {
  return r && load_le32(r) == version && load_le32(r + 4) == size;
}

template <class T>
T* PointerAt(const std::uint8_t* at) {
  T* p = nullptr;
  // Copying the bytes avoids a misaligned pointer read, since a list pointer can sit at offset 10
  // of a record.
  std::memcpy(&p, at, sizeof p);
  return p;
}

// A null list pointer means that no list is written, which lets a caller ask for the count alone.
// No capacity is passed, so a supplied list must have room for every id.
void PutList(std::uint8_t* pointer_field, const std::vector<int>& ids) {
  if (WORD* list = PointerAt<WORD>(pointer_field))
    for (std::size_t i = 0; i < ids.size(); ++i) store_le16(list + i, static_cast<std::uint16_t>(ids[i]));
}

// An index outside the media table gives id 0, so callers can pass on a stored index unchecked.
int MediaId(const ModelData& model, int index) {
  const MediaRecord* m = ModelData::at(model.media, index);
  return m ? m->id : 0;
}

int MediaIndexOf(const ModelData& model, int id) {
  for (std::size_t i = 0; i < model.media.size(); ++i)
    if (model.media[i].id == id) return static_cast<int>(i);
  return -1;
}

// Document paper size and margins in 0.1 mm: width, length, printable width, printable length, left, top.
std::array<int, 6> PaperRecordValues(const DevMode& d, const ModelData* model) {
  std::int64_t w, l;
  Margins m;
  if (model) {
    std::tie(w, l) = PaperSize(d, *model, d.paperSize());
    m = PaperMargins(d, *model, d.paperSize());
  } else {
    // Without model tables, the stored size and fixed margins are used. For 2100 by 2970, margin
    // 42 becomes 30 and 198 becomes 140, so the printable area is 2040 by 2800 with left and top
    // at 30. Centring raises the top margin to match the bottom one.
    w = MmToInch(d.i16(dm::PaperWidth));
    l = MmToInch(d.i16(dm::PaperLength));
    m = {42, 42, 42, 198};
    if (d.bit16(dm::Centring, 0)) m[1] = 198;
    if (d.turned180()) std::swap(m[1], m[3]);
  }
  const int W = InchToMm(w), L = InchToMm(l);
  const int ml = InchToMm(m[0]), mt = InchToMm(m[1]), mr = InchToMm(m[2]), mb = InchToMm(m[3]);
  std::array<int, 6> v = {W, L, W - ml - mr, L - mt - mb, ml, mt};
  // Landscape exchanges width with length, printable width with printable length, and left with
  // top, because the stored values describe the upright sheet.
  if (d.orientation() == 2) {
    std::swap(v[0], v[1]);
    std::swap(v[2], v[3]);
    std::swap(v[4], v[5]);
  }
  return v;
}

// Keeps the scaled document within 32767, the largest signed 16-bit value, in both directions. At
// 100 percent and a width of 40000, the limit is 32767 * 100 / 40000 = 81 percent, rounded down so
// the bound holds. The page is then computed again, since its size fields still reflect the old
// percentage.
void ApplyPixelSizeLimit(DevMode& d, const ModelData& model) {
  if (!d.bit16(dm::Scaling, 0)) return;
  const std::int64_t w = d.i32(dm::DocWidth), h = d.i32(dm::DocHeight);
  if (w <= 32767 && h <= 32767) return;
  const std::int64_t p = d.i16(dm::ScalePercent);
  std::int64_t limit = p;
  if (w > 0) limit = std::min(limit, 32767 * p / w);
  if (h > 0) limit = std::min(limit, 32767 * p / h);
  d.set16(dm::ScalePercent, static_cast<int>(limit));
  RecomputePage(d, model, 1);
}

// Brings the public fields into line with a mode that the caller has already stored. With custom
// set, colour is forced on and the media comes from MediaIndex; otherwise the media comes from the
// resolution and the colour from ColourKey.
void ApplyPrintMode(DevMode& d, const ModelData& model, bool custom) {
  if (const ResolutionRecord* res = CurrentResolution(d, model)) {
    d.set16(dm::PrintQuality, res->xdpi);
    d.set16(dm::YResolution, res->ydpi);
    d.set16(dm::XResolution, res->xdpi);
    d.set16(dm::YRes, res->ydpi);
    // With a negative layout code, a 720 by 720 mode is announced publicly as 360 by 360, and
    // factor code 1 becomes 4 or 0 becomes 3. The private resolution stays 720.
    if (d.layoutCode() < 0 && res->xdpi == 720 && res->ydpi == 720) {
      const int code = d.i16(dm::FactorCode);
      if (code == 1 || code == 0) {
        d.set16(dm::FactorCode, code == 1 ? 4 : 3);
        d.set16(dm::PrintQuality, 360);
        d.set16(dm::YResolution, 360);
      }
    }
    if (!custom) d.set32(dm::MediaType, MediaId(model, res->media_index));
  }
  d.set16(dm::Color, custom || d.i16(dm::ColourKey) == 1 ? 2 : 1);
  // An empty result leaves the previous dither type in place.
  if (auto dither = DitherType(d, model)) d.set32(dm::DitherType, *dither);
  if (custom) {
    d.set32(dm::MediaType, MediaId(model, d.i16(dm::MediaIndex)));
  } else if (d.i16(dm::AdjustMode) == 1) {
    d.set32(dm::ICMMethod, 2);
    d.set32(dm::ICMIntent, 2);
  } else {
    d.set32(dm::ICMMethod, (d.u32(dm::Fields) & 0x2000000) ? 1 : 0);
  }
  RecomputePage(d, model, 1);
  // The limit is checked after the page has been computed because it tests DocWidth and DocHeight.
  ApplyPixelSizeLimit(d, model);
  UpdatePaperRuleBit(d, model);
}

bool SourceUsable(Services& services, const DevMode& d, const ModelData& model, const SourceRecord& s) {
  // The installed option is queried only for a source whose 0x8000 flag demands it.
  return !(s.flags & 0x8000) || InstalledOption(services, d, model);
}

// Expects DefaultSource to hold the new id already. It then finds the source's index, chooses a
// paper the source can feed and applies the source's rules. An unknown or unusable source gives
// kBadValue.
int ReselectSourceAndPaper(Services& services, DevMode& d, const ModelData& model) {
  int s = -1;
  for (std::size_t i = 0; i < model.sources.size(); ++i)
    if (model.sources[i].id == d.defaultSource() && SourceUsable(services, d, model, model.sources[i])) {
      s = static_cast<int>(i);
      break;
    }
  if (s < 0) return kBadValue;
  d.set16(dm::SourceIndex, s);
  // This is the lower bit of the source's pair, for example 0x40 for source 3. From source 8 on
  // the mask is 0, so no paper matches and the paper fields stay.
  const unsigned m = s < 8 ? 1u << (2 * s) : 0;
  int paper = -1;
  for (std::size_t i = 0; i < model.papers.size(); ++i)
    if (model.papers[i].id == d.paperSize() && (model.papers[i].source_mask & m)) {
      paper = static_cast<int>(i);
      break;
    }
  // The current paper cannot come from this source, so the first one that can replaces its id and
  // size.
  if (paper < 0) {
    for (std::size_t i = 0; i < model.papers.size(); ++i)
      if (model.papers[i].source_mask & m) {
        paper = static_cast<int>(i);
        d.set16(dm::PaperSize, model.papers[i].id);
        d.set16(dm::PaperWidth, InchToMm(model.papers[i].width));
        d.set16(dm::PaperLength, InchToMm(model.papers[i].length));
        break;
      }
  }
  if (paper >= 0) d.set16(dm::PaperIndex, paper);
  // Only forms marked as defined count, bounded by the real list length. They are tested after the
  // fallback, so they are compared with the paper id now in effect, and a matching form takes over
  // PaperIndex.
  const std::size_t defined = std::min<std::size_t>(model.definedUserForms, model.forms.size());
  for (std::size_t j = 0; j < defined; ++j)
    if (model.forms[j].paper.id == d.paperSize() && (model.forms[j].paper.source_mask & m))
      d.set16(dm::PaperIndex, static_cast<int>(model.papers.size() + j));
  const std::uint32_t f = model.sources[s].flags;
  const int collate = f & 0xF, sw = (f >> 4) & 0xF, centring = (f >> 8) & 0xF;
  // Rules 1 and 3 both switch a setting on here, and 2 and 4 both switch it off. The difference
  // shows later, when RuleClass lets the user change 1 and 2 but not 3 and 4.
  if (collate == 1 || collate == 3) d.set16(dm::Collate, 1);
  if (collate == 2 || collate == 4) d.set16(dm::Collate, 0);
  if (sw == 1 || sw == 3) d.set16(dm::SourceSwitch, 1);
  if (sw == 2 || sw == 4) d.set16(dm::SourceSwitch, 0);
  if (centring == 1 || centring == 3) d.set16(dm::Centring, 1);
  if (centring == 2 || centring == 4) d.set16(dm::Centring, 2);
  if (f & 0x1000) d.set16(dm::LayoutCode, 1);
  ApplySourceSwitches(d, model, s);
  // Clearing bit 10 breaks the 0x1400 pair, so item 205 reports 0 instead of 2 until it is set
  // again.
  if (f & (0x4000 | 0x40000)) d.setBit16(dm::SourceBits, 10, false);
  RecomputePage(d, model, 1);
  return kDone;
}

// All checks come before the first write, so a refused paper leaves the device mode untouched.
// Sizes are in 0.1 mm and matter only for the user paper id.
int SetPaper(DevMode& d, const ModelData& model, int id, int user_width, int user_length) {
  int s = CurrentSourceIndex(d, model);
  if (s < 0) s = 0;
  int index = -1;
  // Only built-in papers are searched, so the id of a user form is refused unless a built-in paper
  // shares it.
  for (std::size_t i = 0; i < model.papers.size(); ++i)
    if (model.papers[i].id == id && s < 8 && ((model.papers[i].source_mask >> (2 * s)) & 1u)) {
      index = static_cast<int>(i);
      break;
    }
  if (index < 0) return kBadValue;
  if (id == kUserPaperId) {
    const SourceRecord* source = ModelData::at(model.sources, CurrentSourceIndex(d, model));
    if (!source) return kNoMatch;
    if (user_width < source->min_user_width || user_width > source->max_user_width ||
        user_length < source->min_user_length || user_length > source->max_user_length)
      return kBadValue;
    // Unit 1 is 0.1 mm, the unit of the public paper fields, so the same numbers can go into both
    // pairs.
    d.set16(dm::UserUnit, 1);
    d.set16(dm::UserWidth, user_width);
    d.set16(dm::UserLength, user_length);
    d.set16(dm::PaperWidth, user_width);
    d.set16(dm::PaperLength, user_length);
  } else {
    d.set16(dm::PaperWidth, InchToMm(model.papers[index].width));
    d.set16(dm::PaperLength, InchToMm(model.papers[index].length));
  }
  d.set16(dm::PaperIndex, index);
  d.set16(dm::PaperSize, id);
  // A new paper drops the scaling choice and returns to layout 1 before the page is computed.
  d.set16(dm::Scaling, d.u16(dm::Scaling) & ~0xF);
  d.set16(dm::LayoutCode, 1);
  RecomputePage(d, model, 1);
  ApplyPixelSizeLimit(d, model);
  UpdatePaperRuleBit(d, model);
  return kDone;
}

// Looks through groups B and C, which follow group A, for records with 9 in word 2 and colour key
// 1. The end is cut to the real table size in case the group counts exceed it.
std::vector<int> CustomModeMedia(const ModelData& model) {
  std::vector<int> ids;
  const int first = model.groupA, end = std::min(model.groupA + model.groupB + model.groupC, model.modeTotal());
  for (int i = first; i < end; ++i)
    if (ModeWord(model.modes[i], 2) == 9 && ModeWord(model.modes[i], 14) == 1)
      ids.push_back(MediaId(model, ModeWord(model.modes[i], 10)));
  return ids;
}

// Each of the low four bits of the ink's mask permits one variant: mask 11 gives 0, 1 and 3. A
// missing resolution or ink gives an empty list.
std::vector<int> AllowedVariants(const DevMode& d, const ModelData& model) {
  std::vector<int> variants;
  const ResolutionRecord* res = CurrentResolution(d, model);
  if (!res) return variants;
  const InkRecord* ink = ModelData::at(model.inks, d.color() == 2 ? res->ink_colour : res->ink_mono);
  if (!ink) return variants;
  for (int v = 0; v < 4; ++v)
    if (ink->mask() & (1 << v)) variants.push_back(v);
  return variants;
}

// An empty group A gives 0, and then item 70 refuses every quality level when it is set with
// origin 1.
int HighestQuality(const ModelData& model) {
  int highest = 0;
  for (int i = 0; i < model.groupA && i < model.modeTotal(); ++i) highest = std::max(highest, ModeWord(model.modes[i], 4));
  return highest;
}

// Answers what values an item may take. The results go into the caller's record, and the device
// mode is only read.
int GetRange(Services& services, DevMode& d, const ModelData& model, int item, std::uint8_t* r) {
  const SourceRecord* source = SelectedSource(d, model);
  switch (item) {
    case 10: store_le16(r, 9999); return kDone;
    case 50: store_le16(r, 2); return kDone;
    case 30:
    case 203: {
      if (item == 203 && !Header(r, 1, 32)) return kBadValue;
      std::vector<int> ids;
      const int count = PapersOfCurrentSource(d, model, &ids);
      // Item 30 uses 16-bit fields with the list pointer at 10, and item 203 uses 32-bit fields
      // after an 8-byte header with the pointer at 28. The values are otherwise the same.
      std::uint8_t* list_field = item == 30 ? r + 10 : r + 28;
      if (count == 0) return kNoMatch;
      const bool with_list = PointerAt<WORD>(list_field) != nullptr;
      // Size limits are written only along with the list, while the count is written either way.
      if (with_list) {
        // The limits are worked out on a copy switched to the user paper id, so the real paper
        // choice is not disturbed.
        DevMode user = d;
        user.set16(dm::PaperSize, kUserPaperId);
        int maxw = 0, maxl = 0, minw = 0, minl = 0;
        LargestUserSize(user, model, maxw, maxl);
        SmallestUserSize(user, model, minw, minl);
        const int values[4] = {maxw, maxl, minw, minl};
        for (int i = 0; i < 4; ++i) {
          if (item == 30)
            store_le16(r + 2 * i, static_cast<std::uint16_t>(values[i]));
          else
            store_le32(r + 8 + 4 * i, static_cast<std::uint32_t>(values[i]));
        }
        PutList(list_field, ids);
      }
      if (item == 30)
        store_le16(r + 8, static_cast<std::uint16_t>(count));
      else
        store_le32(r + 24, static_cast<std::uint32_t>(count));
      return kDone;
    }
    case 40: {
      std::vector<int> ids;
      const int count = OfferedSources(services, d, model, &ids);
      if (count == 0) return kNoMatch;
      store_le16(r, static_cast<std::uint16_t>(count));
      store_le16(r + 2, 2);
      PutList(r + 4, ids);
      return kDone;
    }
    case 60: {
      std::vector<int> ids;
      for (const auto& m : model.media) ids.push_back(m.id);
      store_le16(r, static_cast<std::uint16_t>(ids.size()));
      store_le16(r + 2, 2);
      PutList(r + 4, ids);
      return kDone;
    }
    case 70: store_le16(r, static_cast<std::uint16_t>(HighestQuality(model))); return kDone;
    case 80:
    case 210: {
      const int cls = item == 80 ? CentringClass(source) : SwitchClass(source);
      if (cls < 0) return kBadValue;
      // The answer is the highest value that can be set: 0 when the source forces the setting off,
      // otherwise 1.
      store_le16(r, cls == 2 ? 0 : 1);
      return kDone;
    }
    case 200: {
      const auto ids = CustomModeMedia(model);
      store_le16(r, static_cast<std::uint16_t>(ids.size()));
      store_le16(r + 2, 2);
      store_le16(r + 4, 0);
      store_le16(r + 6, 0);
      PutList(r + 8, ids);
      return kDone;
    }
    case 201: {
      // While an adjust mode is active the record is left unwritten although the call succeeds, so
      // a caller should initialise it first.
      if (d.i16(dm::AdjustMode) != 0) return kDone;
      const auto variants = AllowedVariants(d, model);
      if (variants.empty()) return kNoMatch;
      store_le16(r, static_cast<std::uint16_t>(variants.size()));
      store_le16(r + 2, 2);
      PutList(r + 4, variants);
      return kDone;
    }
    case 204: {
      if (!Header(r, 1, 12)) return kBadValue;
      const int cls = CentringClass(source);
      // Bit 0 says that centring can be on, and bit 1 is offered unless the source has flag
      // 0x20000. Without a source the answer is 3.
      std::uint32_t v = cls == 2 || cls < 0 ? 0 : 1;
      if (!(source && (source->flags & 0x20000))) v |= 2;
      store_le32(r + 8, v);
      return kDone;
    }
    case 205:
      if (!Header(r, 1, 12)) return kBadValue;
      store_le32(r + 8, source && (source->flags & 0x4000) ? 3 : 0);
      return kDone;
    case 206:
      // These are the three header values that reading and setting item 206 demand; 86 is the size
      // of a mode record.
      store_le32(r, 1024);
      store_le32(r + 4, 16);
      store_le32(r + 8, 86);
      return kDone;
    default:
      return kNotHandled;
  }
}

// The model may be null. The source is then null too, its rules count as free, and the stored
// values or defaults are reported.
int GetData(DevMode& d, const ModelData* model, int item, std::uint8_t* r) {
  const SourceRecord* source = model ? SelectedSource(d, *model) : nullptr;
  switch (item) {
    case 10: store_le16(r, d.u16(dm::Copies)); return kDone;
    case 20: store_le16(r, d.u16(dm::Orientation)); return kDone;
    case 30:
    case 203: {
      if (item == 203 && !Header(r, 1, 36)) return kBadValue;
      const auto v = PaperRecordValues(d, model);
      for (int i = 0; i < 6; ++i) {
        if (item == 30)
          store_le16(r + 2 * i, static_cast<std::uint16_t>(v[i]));
        else
          store_le32(r + 8 + 4 * i, static_cast<std::uint32_t>(v[i]));
      }
      if (item == 30)
        store_le16(r + 12, d.u16(dm::PaperSize));
      else
        store_le32(r + 32, static_cast<std::uint32_t>(d.paperSize()));
      return kDone;
    }
    case 40: store_le16(r, d.u16(dm::DefaultSource)); return kDone;
    case 50: store_le16(r, d.u16(dm::Color)); return kDone;
    case 60: {
      if (!model) return kNoMatch;
      const ResolutionRecord* res = CurrentResolution(d, *model);
      // The media comes from the current resolution here, whereas items 70 and 200 report the one
      // in the mode's own MediaIndex.
      store_le16(r, static_cast<std::uint16_t>(res ? MediaId(*model, res->media_index) : 0));
      return kDone;
    }
    case 70: {
      const bool origin = d.i16(dm::ModeOrigin) != 0;
      const int level = d.i16(dm::ModeQuality);
      store_le16(r, origin);
      // The stored level is reported only with a nonzero origin and a nonzero level; otherwise the
      // answer is 1.
      store_le16(r + 2, static_cast<std::uint16_t>(origin && level != 0 ? level : 1));
      store_le16(r + 4, static_cast<std::uint16_t>(model ? MediaId(*model, d.i16(dm::MediaIndex)) : 0));
      store_le16(r + 6, d.u16(dm::Color));
      return kDone;
    }
    case 80:
    case 210: {
      const int cls = item == 80 ? CentringClass(source) : SwitchClass(source);
      if (cls < 0) return kNotHandled;
      const bool stored = item == 80 ? d.bit16(dm::Centring, 0) : d.i16(dm::SourceSwitch) == 1;
      // A value forced by the source overrides the stored one, so the answer shows what takes
      // effect.
      store_le16(r, cls == 1 ? 1 : cls == 2 ? 0 : stored);
      return kDone;
    }
    case 200:
      store_le16(r, d.i16(dm::AdjustMode) == 2);
      store_le16(r + 2, static_cast<std::uint16_t>(model ? MediaId(*model, d.i16(dm::MediaIndex)) : 0));
      store_le16(r + 4, 0);
      return kDone;
    case 201: store_le16(r, d.u16(dm::AdjustVariant)); return kDone;
    case 204: {
      if (!Header(r, 1, 12)) return kBadValue;
      const int cls = CentringClass(source);
      std::uint32_t v = cls == 1 ? 1 : cls == 2 ? 0 : d.bit16(dm::Centring, 0);
      if (d.bit16(dm::Centring, 1) && !(source && (source->flags & 0x20000))) v |= 2;
      store_le32(r + 8, v);
      return kDone;
    }
    case 205: {
      if (!Header(r, 1, 12)) return kBadValue;
      std::uint32_t v = 0;
      if (source && (source->flags & 0x4000)) {
        const std::uint16_t b = d.u16(dm::SourceBits);
        // Bit 0x800 takes precedence and gives 1. The answer 2 needs both 0x400 and 0x1000, so
        // 0x1000 alone gives 0.
        v = (b & 0x800) ? 1 : (b & 0x1400) == 0x1400 ? 2 : 0;
      }
      store_le32(r + 8, v);
      return kDone;
    }
    case 206: {
      if (!Header(r, 1024, 16) || load_le32(r + 8) != 86) return kBadValue;
      std::uint8_t* out = PointerAt<std::uint8_t>(r + 12);
      if (!out) return kBadValue;
      // A mode built from the resolution table has no table record: its own copy answers.
      const ModeRecord* mode = model ? ModelData::at(model->modes, d.i16(dm::ModeRecord)) : nullptr;
      std::memcpy(out, mode ? mode->data() : d.data() + dm::ModeRecord, kModeRecordSize);
      return kDone;
    }
    default:
      return kNotHandled;
  }
}

// The caller passes either a small number or a record address in the same argument. Both readings
// are prepared here, and each item uses the one that suits it. The number is the low 16 bits taken
// as signed, so 65535 is seen as -1.
int SetData(Services& services, DevMode& d, const ModelData& model, int item, LONG_PTR value) {
  const SourceRecord* source = SelectedSource(d, model);
  const int v = static_cast<std::int16_t>(value);
  const auto* r = reinterpret_cast<const std::uint8_t*>(value);
  switch (item) {
    case 10:
      if (v < 1 || v > 9999) return kBadValue;
      d.set16(dm::Copies, v);
      return kDone;
    case 20:
      if (v != 1 && v != 2) return kBadValue;
      RecomputePage(d, model, 1);
      d.set16(dm::Orientation, v);
      return kDone;
    case 30:
      if (!r) return kBadValue;
      return SetPaper(d, model, static_cast<std::int16_t>(load_le16(r + 4)), static_cast<std::int16_t>(load_le16(r)),
                      static_cast<std::int16_t>(load_le16(r + 2)));
    case 203:
      if (!Header(r, 1, 20)) return kBadValue;
      return SetPaper(d, model, static_cast<std::int32_t>(load_le32(r + 16)), static_cast<std::int32_t>(load_le32(r + 8)),
                      static_cast<std::int32_t>(load_le32(r + 12)));
    case 40: {
      // The source id must be stored before the reselection, which reads it from the device mode.
      // The snapshot undoes everything if that fails.
      const DevMode before = d;
      d.set16(dm::DefaultSource, v);
      const int result = ReselectSourceAndPaper(services, d, model);
      if (result != kDone) d = before;
      return result;
    }
    case 70: {
      if (!r) return kBadValue;
      const int origin = load_le16(r), level = load_le16(r + 2), media = load_le16(r + 4), colour = load_le16(r + 6);
      if (origin == 1) {
        const int media_index = MediaIndexOf(model, media);
        if (level < 1 || level > HighestQuality(model) || (colour != 1 && colour != 2) || media_index < 0) return kBadValue;
        d.set16(dm::ModeOrigin, 1);
        const int key = colour == 2 ? 1 : 0;
        const ModeRecord* found = nullptr;
        // The search goes down from the requested level until a record fits. With level 3 and
        // matching records only at 1 and 2, it settles on 2. A record with quality 0 fits any
        // level, so it can be found on the first pass.
        for (int want = level; want >= 1 && !found; --want)
          for (int i = 0; i < model.groupA && i < model.modeTotal(); ++i) {
            const ModeRecord& m = model.modes[i];
            const int q = ModeWord(m, 4);
            if (ModeWord(m, 10) == media_index && ModeWord(m, 14) == key && (q == want || q == 0)) {
              found = &m;
              break;
            }
          }
        if (!found) return kNoMatch;
        std::memcpy(d.data() + dm::ModeRecord, found->data(), kModeRecordSize);
      } else {
        d.set16(dm::ModeOrigin, 0);
        // Any origin other than 1 drops the table mode, and ApplyPrintMode then works from the
        // current resolution.
        d.set16(dm::ModeRecord, kModeFromResolution);
      }
      ApplyPrintMode(d, model, false);
      return kDone;
    }
    case 80: {
      const int stored = d.i16(dm::Centring);
      int result = kDone;
      if (stored != 1 && stored != 2) return kBadValue;
      // A forced setting accepts only its own value: 1 for class 1 and 0 for class 2. In both
      // cases the stored bit is not touched.
      const int cls = CentringClass(source);
      if (cls < 0)
        result = kNotHandled;
      else if ((cls == 1 && v != 1) || (cls == 2 && v != 0))
        result = kBadValue;
      else
        d.setBit16(dm::Centring, 0, v != 0);
      RecomputePage(d, model, 1);
      return result;
    }
    case 200: {
      if (!r) return kBadValue;
      const int media_index = MediaIndexOf(model, static_cast<std::int16_t>(load_le16(r + 2)));
      if (media_index < 0) {
        // Both failure paths of this item leave origin 1, so the custom origin 2 remains only with
        // a record that was found.
        d.set16(dm::ModeOrigin, 1);
        return kBadValue;
      }
      d.set16(dm::ModeOrigin, 2);
      const ModeRecord* found = nullptr;
      const int end = std::min(model.groupA + model.groupB + model.groupC, model.modeTotal());
      for (int i = model.groupA; i < end; ++i) {
        const ModeRecord& m = model.modes[i];
        // The conditions on words 2 and 14 are those of CustomModeMedia, which builds the list
        // offered for this item.
        if (ModeWord(m, 10) == media_index && ModeWord(m, 14) == 1 && ModeWord(m, 2) == 9) {
          found = &m;
          break;
        }
      }
      if (!found) {
        d.set16(dm::ModeOrigin, 1);
        return kNoMatch;
      }
      std::memcpy(d.data() + dm::ModeRecord, found->data(), kModeRecordSize);
      ApplyPrintMode(d, model, true);
      return kDone;
    }
    case 201: {
      const auto variants = AllowedVariants(d, model);
      // Checking against the same list that GetRange returns keeps out variants the current ink
      // does not permit.
      if (v < 0 || v > 3 || std::find(variants.begin(), variants.end(), v) == variants.end()) return kBadValue;
      d.set16(dm::ModeOrigin, 0);
      d.set16(dm::AdjustVariant, v);
      if (v == 3) d.set16(dm::AdjustMode, 4);
      d.set16(dm::ModeRecord, kModeFromResolution);
      return kDone;
    }
    case 204: {
      if (!Header(r, 1, 12)) return kBadValue;
      const std::uint32_t flags = load_le32(r + 8);
      const int cls = CentringClass(source);
      // A request that contradicts a forced rule is ignored rather than refused, unlike item 80,
      // so the other flag in the record still takes effect.
      if (cls == 0) d.setBit16(dm::Centring, 0, flags & 1);
      if (cls == 1 && (flags & 1)) d.setBit16(dm::Centring, 0, true);
      if (cls == 2 && !(flags & 1)) d.setBit16(dm::Centring, 0, false);
      d.setBit16(dm::Centring, 1, (flags & 2) && !(source && (source->flags & 0x20000)));
      RecomputePage(d, model, 1);
      return kDone;
    }
    case 205: {
      if (!Header(r, 1, 12)) return kBadValue;
      if (source && (source->flags & 0x4000)) {
        const std::uint32_t bits = load_le32(r + 8);
        // All three bits are cleared first, so the choices exclude each other. Bit 0 of the
        // request wins over bit 1, which mirrors how GetData reads them back.
        std::uint16_t b = d.u16(dm::SourceBits) & ~0x1C00;
        if (bits & 1)
          b |= 0x800;
        else if (bits & 2)
          b |= 0x1400;
        d.set16(dm::SourceBits, b);
      }
      RecomputePage(d, model, 1);
      return kDone;
    }
    case 206: {
      if (!Header(r, 1024, 16) || load_le32(r + 8) != 86) return kBadValue;
      const std::uint8_t* mode = PointerAt<const std::uint8_t>(r + 12);
      if (!mode) return kBadValue;
      std::memcpy(d.data() + dm::ModeRecord, mode, kModeRecordSize);
      // The supplied record need not be in the model's table, so its first word is replaced by the
      // marker after the copy. The media, resolution and colour are then derived from the new
      // record before the page is computed.
      d.set16(dm::ModeRecord, kModeFromResolution);
      d.set16(dm::ModeOrigin, 0);
      SetMediaIndex(d, model);
      ResolutionFromMode(d, model);
      ColourFromMode(d);
      ChooseResolutionHalftoneMedia(d, model);
      RecomputePage(d, model, 1);
      ApplyPixelSizeLimit(d, model);
      UpdatePaperRuleBit(d, model);
      return kDone;
    }
    case 210: {
      const int cls = SwitchClass(source);
      if (cls < 0) return kNotHandled;
      if (cls == 0) {
        // Any nonzero value is stored as 1, the value that GetData compares with.
        d.set16(dm::SourceSwitch, v != 0);
        return kDone;
      }
      // A forced switch keeps its forced value; any other value is refused.
      const int forced = cls == 1 ? 1 : 0;
      d.set16(dm::SourceSwitch, forced);
      return v == forced ? kDone : kBadValue;
    }
    default:
      return kNotHandled;
  }
}

}  // namespace
}  // namespace propkit

using namespace propkit;

extern "C" {

// Writes the default device mode for the device and driver named in the context; the context's own
// mode stays as it is. The output buffer must hold 494 bytes.
BOOL QNDD_GetOrgDevMode(LPVOID context, LPVOID out) {
  if (!context || !out) return 0;
  Context c = Resolve(context);
  DevMode current({c.devmode_bytes, kDevModeSize});
  auto d = DefaultDevMode(CurrentServices(), current.deviceName(), c.driver);
  if (!d) return 0;
  std::memcpy(out, d->data(), kDevModeSize);
  return 1;
}

// The result is 34 even when a pointer is null, which lets a caller learn the size first: a 2-byte
// word and a 32-byte name field. Bytes after the name's NUL are not written.
int QNDD_GetDrivInfo(LPVOID context, LPVOID info) {
  if (info && context) {
    Context c = Resolve(context);
    auto* out = static_cast<std::uint8_t*>(info);
    store_le16(out, 48);
    const std::size_t n = std::min<std::size_t>(c.driver.size(), 31);
    std::memcpy(out + 2, c.driver.data(), n);
    out[2 + n] = 0;
  }
  return 34;
}

int QNDD_GetCmdLevel(LPVOID, int item) { return Level(item); }

int QNDD_GetRange(LPVOID context, int item, LPVOID record) {
  if (Level(item) < 0 || !context || !record) return kNotHandled;
  Context c = Resolve(context);
  // The work is done on a local copy that is not stored back, so asking for a range cannot alter
  // the caller's device mode.
  DevMode d({c.devmode_bytes, kDevModeSize});
  Services& services = CurrentServices();
  auto model = LoadModelData(services, nullptr, d, false);
  if (!model) return kNoMatch;
  return GetRange(services, d, *model, item, static_cast<std::uint8_t*>(record));
}

int QNDD_GetData(LPVOID context, int item, LPVOID record) {
  if (Level(item) < 0 || !context || !record) return kNotHandled;
  Context c = Resolve(context);
  DevMode d({c.devmode_bytes, kDevModeSize});
  // These items are answered from the device mode alone, so the model is not loaded for them. For
  // the others a failed load is passed on as a null model, which GetData handles item by item.
  const bool needs_model = item != 10 && item != 20 && item != 40 && item != 50 && item != 201;
  std::optional<ModelData> model;
  if (needs_model) model = LoadModelData(CurrentServices(), nullptr, d, false);
  return GetData(d, model ? &*model : nullptr, item, static_cast<std::uint8_t*>(record));
}

// Edits a local copy of the device mode and stores it back in the caller's block. Without model
// data nothing is written.
int QNDD_SetData(LPVOID context, int item, LONG_PTR value) {
  if (Level(item) < 0 || !context) return kNotHandled;
  Context c = Resolve(context);
  DevMode d({c.devmode_bytes, kDevModeSize});
  Services& services = CurrentServices();
  auto model = LoadModelData(services, nullptr, d, false);
  if (!model) return kNoMatch;
  const int result = SetData(services, d, *model, item, value);
  // The copy is marked as changed and stored whatever the result, so a field set before a later
  // check failed, such as the origin in item 200, is kept. The model reference is cleared so that
  // none is left in the caller's block.
  d.set16(dm::Changed, 1);
  d.set32(dm::ModelReference, 0);
  std::memcpy(c.devmode_bytes, d.data(), kDevModeSize);
  return result;
}

}  // extern "C"

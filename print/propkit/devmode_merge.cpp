/*
 * Merges a requested device mode into a target in place, then repairs the fields that depend on
 * one another. MergeDevMode drives the work: it takes the request's private bytes when both modes
 * come from the same driver, loads the model tables, and then settles print mode, source,
 * collation, paper, watermark, page layout and colour. Later steps read what earlier ones stored,
 * so their order matters. FitPaperToSource and SelectModeForKey carry out the paper and print mode
 * repairs. Without model tables the merge stops after the few fields that can be checked alone.
 */
#include "devmode_merge.h"

#include <algorithm>
#include <cstring>

#include "model_loader.h"
#include "model_lookups.h"

namespace propkit {
namespace {

// The low four flag bits of the selected source hold its collation rule: 3 forces collation on and
// 4 forces it off. With another rule, or no selected source, the stored value stays.
void ApplyCollateRule(DevMode& t, const ModelData& model) {
  const SourceRecord* s = SelectedSource(t, model);
  if (!s) return;
  const int rule = s->flags & 0xF;
  if (rule == 3) t.set16(dm::Collate, 1);
  if (rule == 4) t.set16(dm::Collate, 0);
}

// A paper's mask holds two bits per source, so 16 bits cover sources 0 to 7 and a higher index
// matches nothing. For source 2 and mask 0x20, the shift by 4 leaves 2: a test with bits 3
// succeeds, one with bits 1 fails.
bool MaskHas(std::uint16_t mask, int s, unsigned bits) { return s >= 0 && s < 8 && ((mask >> (2 * s)) & bits); }

// Keeps index, id and dimensions together, since later steps read them separately. The looked-up
// size is in 1/360 inch, while the public paper fields hold 0.1 mm.
void SetPaper(DevMode& t, const ModelData& model, int index, int id) {
  t.set16(dm::PaperIndex, index);
  t.set16(dm::PaperSize, id);
  auto [w, l] = PaperSize(t, model, id);
  t.set16(dm::PaperWidth, InchToMm(w));
  t.set16(dm::PaperLength, InchToMm(l));
}

// Accepts only the lower bit of the source's pair, which is stricter than the test for either bit
// that FitPaperToSource uses for the document paper.
bool PaperAllowedOnSource(const DevMode& t, const ModelData& model, int s) {
  for (const auto& p : model.papers)
    if (p.id == t.paperSize() && MaskHas(p.source_mask, s, 1)) return true;
  for (const auto& f : model.forms)
    if (f.paper.id == t.paperSize() && MaskHas(f.paper.source_mask, s, 1)) return true;
  return false;
}

}  // namespace

void FitPaperToSource(Services& services, DevMode& t, const ModelData& model, int s) {
  const SourceRecord* source = ModelData::at(model.sources, s);
  if (!source) return;
  // Bits 8 to 11 hold the centring rule: 1 and 3 turn it on, 2 and 4 turn it off, and other values
  // keep what is stored.
  const int centring = (source->flags >> 8) & 0xF;
  if (centring == 1 || centring == 3) t.setBit16(dm::Centring, 0, true);
  if (centring == 2 || centring == 4) t.setBit16(dm::Centring, 0, false);
  if (source->flags & 0x1000) t.set16(dm::LayoutCode, 1);
  if (source->flags & 0x2000) {
    t.set16(dm::Scaling, t.u16(dm::Scaling) & ~0xF);
    t.set16(dm::Turned180, 0);
  }
  ApplySourceSwitches(t, model, s);

  // The document paper may match on either bit of the source's pair, but the output paper needs
  // the lower one, so the two are tracked separately.
  bool matched = false, output_usable = false;
  for (std::size_t i = 0; i < model.papers.size(); ++i) {
    const PaperRecord& p = model.papers[i];
    if (p.id == t.paperSize() && MaskHas(p.source_mask, s, 3)) {
      // The loop does not stop at a match, so with duplicate ids the last matching record supplies
      // PaperIndex.
      t.set16(dm::PaperIndex, static_cast<int>(i));
      matched = true;
    }
    if (p.id == t.i16(dm::OutputPaper) && MaskHas(p.source_mask, s, 1)) output_usable = true;
  }
  if (!matched) {
    bool done = false;
    for (std::size_t j = 0; j < model.forms.size(); ++j) {
      const UserForm& f = model.forms[j];
      if (f.paper.id != t.paperSize()) continue;
      if (MaskHas(f.paper.source_mask, s, 3)) {
        // PaperIndex numbers the user forms after the built-in papers: with 20 papers, form 3 is
        // stored as 23. The search ends at the first form with the id, even if the source cannot
        // feed it.
        SetPaper(t, model, static_cast<int>(model.papers.size() + j), f.paper.id);
        done = true;
      }
      break;
    }
    // The requested paper cannot be fed from this source, so the first paper that can be replaces
    // it. If there is none, the paper fields stay as they were.
    if (!done) {
      for (std::size_t i = 0; i < model.papers.size(); ++i)
        if (MaskHas(model.papers[i].source_mask, s, 3)) {
          SetPaper(t, model, static_cast<int>(i), model.papers[i].id);
          break;
        }
    }
  }
  if (!output_usable) {
    for (const auto& f : model.forms)
      if (f.paper.id == t.i16(dm::OutputPaper) && MaskHas(f.paper.source_mask, s, 1)) output_usable = true;
  }
  // The last resort for the output paper is the first built-in paper with the lower bit set, after
  // both papers and forms failed to confirm the current one.
  if (!output_usable) {
    for (const auto& p : model.papers)
      if (MaskHas(p.source_mask, s, 1)) {
        t.set16(dm::OutputPaper, p.id);
        break;
      }
  }
  (void)services;
}

// Color must already be set to agree with k, because the resolution and ink choices below read
// Color rather than k. The mode table holds group A first and group B directly after it. Origin 1
// searches group A for the same resolution index and quality; otherwise an index below A + B
// searches group B for the same second word.
void SelectModeForKey(DevMode& t, const ModelData& model, int k) {
  const int A = model.groupA, B = model.groupB;
  const int res_index = t.i16(dm::ResolutionIndex);
  const ModeRecord* found = nullptr;
  if (t.i16(dm::ModeOrigin) == 1) {
    for (int i = 0; i < A && i < model.modeTotal(); ++i) {
      const ModeRecord& m = model.modes[i];
      if (ModeWord(m, 8) == res_index && ModeWord(m, 14) == k && ModeWord(m, 4) == t.i16(dm::ModeQuality)) {
        found = &m;
        break;
      }
    }
  } else if (t.i16(dm::ModeRecord) < A + B) {
    for (int i = A; i < A + B && i < model.modeTotal(); ++i) {
      const ModeRecord& m = model.modes[i];
      if (ModeWord(m, 8) == res_index && ModeWord(m, 14) == k && ModeWord(m, 2) == t.i16(dm::ModeValue2)) {
        found = &m;
        break;
      }
    }
  }
  const ResolutionRecord* res = nullptr;
  if (found) {
    std::memcpy(t.data() + dm::ModeRecord, found->data(), kModeRecordSize);
    // The index is written after the copy, which has just overwritten that word along with the
    // resolution index and colour key.
    t.set16(dm::ModeRecord, static_cast<int>(found - model.modes.data()));
    res = CurrentResolution(t, model);
  } else {
    // With no table record for this key, the current resolution names its successor for the wanted
    // colour, and the mode is built from that entry.
    const ResolutionRecord* current = CurrentResolution(t, model);
    if (!current) return;
    const bool colour = t.color() == 2;
    const int next = colour ? current->successor_colour : current->successor_mono;
    const int ink_index = colour ? current->ink_colour : current->ink_mono;
    res = ModelData::at(model.resolutions, next);
    if (!res) return;  // a successor outside the table leaves the mode alone
    t.set16(dm::ModeOrigin, 0);
    t.set16(dm::ResolutionIndex, next);
    t.set16(dm::ModeRecord, kModeFromResolution);
    t.set16(dm::MediaIndex, res->media_index);
    t.set16(dm::ColourKey, k);
    if (const InkRecord* ink = ModelData::at(model.inks, ink_index)) t.set16(dm::DotKind, ink->word(4));
    t.set16(dm::DotKindLimit, k == 0 ? 3 : 6);
  }
  if (!res) return;
  // The same resolution goes into the public pair and the private pair, so readers of either see
  // one value.
  t.set16(dm::FactorCode, res->resolution_code);
  t.set16(dm::PrintQuality, res->xdpi);
  t.set16(dm::YResolution, res->ydpi);
  t.set16(dm::XResolution, res->xdpi);
  t.set16(dm::YRes, res->ydpi);

  const InkRecord* ink = ModelData::at(model.inks, t.color() == 2 ? res->ink_colour : res->ink_mono);
  if (ink) {
    const int flags = ink->flags();
    const int code = t.i16(dm::HalftoneCode);
    // Code 1 needs ink flag 2 and code 2 needs flag 4. A code outside 0 to 3 gives need 0, which
    // no flags satisfy, so it is replaced as well. With code 1 and flags 4, the test fails and the
    // code becomes 2.
    const int need = (code == 0 || code == 3) ? 8 : code == 1 ? 2 : code == 2 ? 4 : 0;
    if (!(flags & need)) {
      if (flags & 1)
        t.set16(dm::HalftoneCode, 3);
      else if (flags & 4)
        t.set16(dm::HalftoneCode, 2);
      else if (flags & 2)
        t.set16(dm::HalftoneCode, 1);
      else if (flags & 8)
        t.set16(dm::HalftoneCode, 0);
    }
  }
  t.set16(dm::AdjustMode, 0);
  t.set16(dm::AdjustVariant, 0);
  t.set32(dm::ICMMethod, 1);
  if (ink) {
    // The bits are collected in a local copy and stored once. An ink word with none of the listed
    // values leaves its bit as the user had it. The low two bits are repeated in DotOptionsLow, so
    // both fields must be written together.
    std::uint16_t v = t.u16(dm::DotOptions);
    auto set = [&](int bit, bool on) { v = on ? (v | (1u << bit)) : (v & ~(1u << bit)); };
    if (ink->word(8) == 1) set(0, true);
    if (ink->word(8) == 2) set(0, false);
    if (ink->word(10) == 1 || ink->word(10) == 4) set(1, true);
    if (ink->word(10) == 3 || ink->word(10) == 5) set(1, false);
    if (ink->word(6) == 1) set(2, true);
    if (ink->word(6) == 2) set(2, false);
    if (ink->word(12) == 1) set(3, true);
    if (ink->word(12) == 2) set(3, false);
    t.set16(dm::DotOptions, v);
    t.set16(dm::DotOptionsLow, v & 3);
  }
}

// The target is changed in place, and the request can be changed too: its source is overwritten
// when the current one needs an option that is not installed.
void MergeDevMode(Services& services, void* catalogue, DevMode& t, DevMode& r) {
  // Private bytes only have a shared meaning if sizes, driver name and private version all agree;
  // otherwise just public fields are considered.
  const bool same_driver = t.u16(dm::Size) == r.u16(dm::Size) && t.u16(dm::DriverExtra) == r.u16(dm::DriverExtra) &&
                           t.driverName() == r.driverName() && t.u16(dm::PrivateVersion) == r.u16(dm::PrivateVersion);
  const DWORD fields = r.u32(dm::Fields);
  if (same_driver) {
    // This copy brings over the request's mode record, indexes and private resolution, so the
    // public resolution is then rewritten from the private one.
    std::memcpy(t.data() + 156, r.data() + 156, kDevModeSize - 156);
    t.set16(dm::PrintQuality, t.i16(dm::XResolution));
    t.set16(dm::YResolution, t.i16(dm::YRes));
    if (fields & 0x2000000) {
      const DWORD m = r.u32(dm::ICMMethod);
      // Zero is ignored, 2 is kept, and other methods become 1.
      if (m != 0) t.set32(dm::ICMMethod, m == 2 ? 2 : 1);
    }
    if (fields & 0x4000000) t.set32(dm::ICMIntent, r.u32(dm::ICMIntent));
    if (fields & 0x8000000) t.set32(dm::MediaType, r.u32(dm::MediaType));
    if (fields & 0x10000000) t.set32(dm::DitherType, r.u32(dm::DitherType));
  }
  // The copy above may have brought in the request's ModelReference; it is cleared so that
  // LoadModelData does not see it.
  t.set32(dm::ModelReference, 0);
  auto loaded = LoadModelData(services, catalogue, t, true);

  if (fields & 0x1) {
    const int o = r.orientation();
    if (o == 1 || o == 2) t.set16(dm::Orientation, o);
  }
  // A request for 0 copies becomes 1, and one for 12000 becomes 9999.
  if (fields & 0x100) t.set16(dm::Copies, std::clamp<int>(r.i16(dm::Copies), 1, 9999));
  if (!loaded) {
    if ((fields & 0x8000) && (r.i16(dm::Collate) == 0 || r.i16(dm::Collate) == 1)) t.set16(dm::Collate, r.i16(dm::Collate));
    return;
  }
  const ModelData& model = *loaded;

  const int res_index = t.i16(dm::ResolutionIndex);
  const int mode_index = t.i16(dm::ModeRecord);
  bool reset = res_index < 0 || res_index >= static_cast<int>(model.resolutions.size());
  // The stored record is compared with its table entry only when it claims to be one. The range
  // test comes first in the condition, so the table is not indexed with a bad value. A mismatch
  // falls back to the first mode.
  if (!reset && mode_index != kModeFromResolution && t.layoutCode() > 0 && t.i16(dm::ModeOrigin) != 2) {
    reset = mode_index < 0 || mode_index >= model.modeTotal() ||
            std::memcmp(t.data() + dm::ModeRecord, model.modes[mode_index].data(), kModeRecordSize) != 0;
  }
  if (reset && !model.modes.empty()) {
    t.set16(dm::ModeOrigin, 1);
    std::memcpy(t.data() + dm::ModeRecord, model.modes[0].data(), kModeRecordSize);
  }

  // A separate mask lets the fallback source run the source step even if the caller did not ask
  // for a source.
  DWORD effective = fields;
  const bool option = InstalledOption(services, t, model);
  const SourceRecord* current = SelectedSource(t, model);
  if (!option && current && (current->flags & 0x8000) && !model.sources.empty()) {
    t.set16(dm::DefaultSource, model.sources[0].id);
    t.set16(dm::SourceIndex, 0);
    r.set16(dm::DefaultSource, model.sources[0].id);
    effective |= 0x200;
  }
  if (effective & 0x200) {
    const int id = r.defaultSource() != 0 ? r.defaultSource() : t.defaultSource();
    for (std::size_t i = 0; i < model.sources.size(); ++i) {
      if (model.sources[i].id != id) continue;
      if (!(model.sources[i].flags & 0x8000) || option) {
        t.set16(dm::DefaultSource, id);
        t.set16(dm::SourceIndex, static_cast<int>(i));
      }
      break;
    }
    ApplyCollateRule(t, model);
  }
  // The source's rule is applied again after the request, so a forced collation wins over the
  // requested one.
  if (fields & 0x8000) {
    const int c = r.i16(dm::Collate);
    if (c == 0 || c == 1) t.set16(dm::Collate, c);
    ApplyCollateRule(t, model);
  }

  const int s = std::max(0, CurrentSourceIndex(t, model));
  if ((fields & 0x2) && r.paperSize() != 0) {
    t.set16(dm::PaperSize, r.paperSize());
    if (r.paperSize() == kUserPaperId) {
      int length = t.i16(dm::PaperLength), width = t.i16(dm::PaperWidth);
      if ((fields & 0x4) && r.i16(dm::PaperLength) != length) length = r.i16(dm::PaperLength);
      if ((fields & 0x8) && r.i16(dm::PaperWidth) != width) width = r.i16(dm::PaperWidth);
      if (const SourceRecord* src = SelectedSource(t, model)) {
        // Taking the smaller of minimum and maximum as lower bound keeps std::clamp defined when a
        // source has its minimum above its maximum.
        width = std::clamp(width, std::min(src->min_user_width, src->max_user_width), src->max_user_width);
        length = std::clamp(length, std::min(src->min_user_length, src->max_user_length), src->max_user_length);
      }
      t.set16(dm::PaperLength, length);
      t.set16(dm::PaperWidth, width);
      const bool inch = t.i16(dm::UserUnit) == 2;
      // Switch bit 3 decides which pair is the master: the user size in its own unit, or the paper
      // size in 0.1 mm. In unit 2, a user width of 850 becomes (215900 + 50) / 100 = 2159, and
      // 2159 converts back to 850.
      if (t.bit16(dm::Switches, 3)) {
        t.set16(dm::PaperWidth, inch ? (t.i16(dm::UserWidth) * 254 + 50) / 100 : t.i16(dm::UserWidth));
        t.set16(dm::PaperLength, inch ? (t.i16(dm::UserLength) * 254 + 50) / 100 : t.i16(dm::UserLength));
      } else {
        t.set16(dm::UserWidth, inch ? (width * 100 + 127) / 254 : width);
        t.set16(dm::UserLength, inch ? (length * 100 + 127) / 254 : length);
      }
    } else {
      auto [w, l] = PaperSize(t, model, r.paperSize());
      t.set16(dm::PaperWidth, InchToMm(w));
      t.set16(dm::PaperLength, InchToMm(l));
    }
    FitPaperToSource(services, t, model, s);
  }

  if (t.i16(dm::WatermarkOn) == 1) {
    CheckWatermark(t, model);
    // The flag is tested again, so layout runs only if CheckWatermark left it at 1.
    if (t.i16(dm::WatermarkOn) == 1) LayoutWatermark(services, t, model);
  }

  if (t.layoutCode() == 2) {
    const bool wide = t.i16(dm::PaperWidth) > t.i16(dm::PaperLength);
    const bool portrait = t.orientation() == 1;
    std::uint16_t v = t.u16(dm::MultiPageOptions);
    // When paper shape and orientation disagree, the low four bits become 2; when they agree,
    // values from 2 up return to 0, while 0 and 1 stay. Landscape on 2100 by 2970 turns 0x11 into
    // 0x12.
    if ((wide && portrait) || (!wide && !portrait))
      v = (v & ~0xF) | 2;
    else if ((v & 0xF) >= 2)
      v &= ~0xF;
    t.set16(dm::MultiPageOptions, v);
  }

  if (fields & 0x1) {
    if (!FitToPaper(t)) {
      // A paper the source cannot take is printed at 100 percent on a user-size output as wide as
      // the source permits and as long as the document paper.
      if (!PaperAllowedOnSource(t, model, s)) {
        t.set16(dm::Scaling, t.u16(dm::Scaling) | 1);
        t.set16(dm::ScalePercent, 100);
        t.set16(dm::OutputPaper, kUserPaperId);
        if (const SourceRecord* src = SelectedSource(t, model)) t.set16(dm::UserWidth, src->max_user_width);
        t.set16(dm::UserLength, t.i16(dm::PaperLength));
      } else {
        t.set16(dm::Scaling, t.u16(dm::Scaling) & ~0xF);
        t.set16(dm::OutputPaper, t.paperSize());
      }
    }
    ApplyPosterLimit(t);
    RecomputePage(t, model, 1);
  }

  if (const PaperRecord* p = ModelData::at(model.papers, t.i16(dm::PaperIndex)))
    if (p->kind == 2 || p->kind == 3) t.set16(dm::LayoutCode, 1);

  if ((fields & 0x800) && same_driver) {
    if (r.color() == 1) {
      t.set16(dm::Color, 1);
      // The mode is selected again only if its colour key differs from the request. Color is
      // stored first because SelectModeForKey reads it.
      if (t.i16(dm::ColourKey) != 0) {
        SelectModeForKey(t, model, 0);
        RecomputePage(t, model, 1);
      }
    } else if (r.color() == 2) {
      t.set16(dm::Color, 2);
      if (t.i16(dm::ColourKey) != 1) {
        SelectModeForKey(t, model, 1);
        RecomputePage(t, model, 1);
      }
    }
  }
  // The limits and page geometry are settled once more because the layout, paper or colour steps
  // may have changed their inputs.
  ApplyPosterLimit(t);
  RecomputePage(t, model, 1);
  ApplyScaleLimit(t, model);
  t.set32(dm::ModelReference, 0);
}

}  // namespace propkit

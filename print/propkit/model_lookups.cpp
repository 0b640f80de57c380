/*
 * Answers paper, margin and source queries from the loaded printer model and derives the dependent
 * fields of a device mode. PaperSize and PaperMargins give sizes in 1/360 inch, ComputeScale turns
 * them into pixels for the current layout, and StoreScale writes them back; RecomputePage drives
 * that chain. The mode itself is the shared state: source switches, resolution and layout feed the
 * page computation, so stored page sizes follow such a change once RecomputePage runs again. The
 * watermark functions copy a table entry into the mode, then place it using those stored sizes.
 * DefaultDevMode fills a whole mode from the model's defaults and runs the same computation on it.
 */
#include "model_lookups.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "model_loader.h"
#include "platform/byte_order.h"

namespace propkit {
namespace {

const PaperRecord* FindPaper(const ModelData& model, int id) {
  for (const auto& p : model.papers)
    if (p.id == id) return &p;
  return nullptr;
}
const UserForm* FindDefinedForm(const ModelData& model, int id) {
  // The form list may be longer than the number of forms in use, so the search stops at
  // definedUserForms; taking the smaller value also guards against a count larger than the list.
  const std::size_t n = std::min<std::size_t>(model.definedUserForms, model.forms.size());
  for (std::size_t i = 0; i < n; ++i)
    if (model.forms[i].paper.id == id) return &model.forms[i];
  return nullptr;
}

// Converts 1/360 inch to pixels, dropping the fraction: 3060 units at 720 dpi give 6120 pixels.
std::int64_t ToPixels(std::int64_t v360, int dpi) { return v360 * dpi / 360; }

// The order of the tests sets the priority of the source bits: 0x200 removes all margins, even
// when 0x1 is also set, and 0x1 keeps just left and right. Bit 0x2000 selects the second margins
// whatever honour_second_switch says, while the Centring switch does so when the caller asks for
// it. ApplySourceSwitches sets these three bits.
Margins RecordMargins(const DevMode& d, const PaperRecord& p, bool honour_second_switch) {
  const std::uint16_t bits = d.u16(dm::SourceBits);
  if (bits & 0x200) return {0, 0, 0, 0};
  if (bits & 0x1) return {p.margins[0], 0, p.margins[2], 0};
  if ((honour_second_switch && d.bit16(dm::Centring, 1)) || (bits & 0x2000)) return p.second_margins;
  return p.margins;
}

// Works in a fixed order: take the record's margins, widen the right one to the source's limit,
// centre, then exchange sides for a page turned by 180 degrees. Centring has to follow the limit
// so that the left margin takes over a widened right one, and the exchange comes last because the
// earlier steps treat index 2 as the right side of the unturned sheet.
Margins MarginsImpl(const DevMode& d, const ModelData& model, int id, bool honour_second_switch, bool even_top_bottom,
                    bool exchange_turned) {
  Margins m{0, 0, 0, 0};
  std::int64_t width = 0;
  std::uint16_t mask = 0;
  const PaperRecord* kind_record = nullptr;
  const PaperRecord* paper = id == kUserPaperId ? nullptr : FindPaper(model, id);
  const UserForm* form = paper || id == kUserPaperId ? nullptr : FindDefinedForm(model, id);
  if (paper) {
    m = RecordMargins(d, *paper, honour_second_switch);
    width = paper->width;
    mask = paper->source_mask;
    kind_record = paper;
  } else if (form) {
    m = RecordMargins(d, form->paper, honour_second_switch);
    width = UserToInch(form->paper.width, form->paper.measurement);
    // A form has no source mask of its own in use here, so it borrows the one of the user paper
    // record; without such a record the mask stays 0 and no source limit applies.
    if (const PaperRecord* user = FindPaper(model, kUserPaperId)) mask = user->source_mask;
  } else {
    if (const PaperRecord* user = FindPaper(model, kUserPaperId)) {
      m = RecordMargins(d, *user, honour_second_switch);
      mask = user->source_mask;
    }
    width = UserToInch(d.i16(dm::UserWidth), d.i16(dm::UserUnit));
  }
  const int s = CurrentSourceIndex(d, model);
  // The mask holds two bits per source and the lower one is tested, so 16 bits cover sources 0 to
  // 7. For a width of 3060, a left margin of 60 and a source that prints 2880, the right margin
  // becomes 3060 - 60 - 2880 = 120.
  if (s >= 0 && s < 8 && (mask >> (2 * s)) & 1u) {
    const std::int64_t max_width = model.sources[s].max_printable_width;
    if (max_width < width - m[0] - m[2]) m[2] = static_cast<std::int32_t>(width - m[0] - max_width);
  }
  if (d.bit16(dm::Centring, 0)) {
    m[0] = m[2] = std::max(m[0], m[2]);
    if (even_top_bottom) {
      // Records of kind 3 are balanced differently: with top 30 and bottom 62 the top becomes 62 +
      // 30 - 42 = 50 and the bottom stays, while a bottom below 42 takes the value of the top.
      // Forms and the user size leave kind_record null and therefore get equal margins.
      if (kind_record && kind_record->kind == 3) {
        if (m[3] >= 42)
          m[1] = static_cast<std::int32_t>(std::int64_t(m[3]) + m[1] - 42);
        else
          m[3] = m[1];
      } else {
        m[1] = m[3] = std::max(m[1], m[3]);
      }
    }
  }
  if (exchange_turned && d.turned180()) {
    std::swap(m[0], m[2]);
    std::swap(m[1], m[3]);
  }
  return m;
}

// Result of one page computation, in pixels. The out_ fields describe the sheet at the device
// resolution and the doc_ fields the page at the scaled resolution rx by ry. zw and zh are the
// scaled printable size, except in layout kind 5, where they are the cell less its gap, and they
// stay 0 when no scaling was worked out.
struct ScaleResult {
  std::int64_t out_w, out_h;
  Margins out_m;
  std::int64_t doc_w, doc_h;
  Margins doc_m;
  std::int64_t rx, ry, zw, zh;
};

// Rounds halves up for values that are not negative: 7 over 2 gives (7 + 1) / 2 = 4. A divisor of
// zero or less yields 0 instead of a division fault.
std::int64_t Rounded(std::int64_t num, std::int64_t den) { return den > 0 ? (num + den / 2) / den : 0; }

// a * b / c through a 128-bit product, held to [low, high]: a poster of many
// sheets of a huge damaged paper gives products past 64 bits.
std::int64_t WideMulDiv(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t low, std::int64_t high) {
  // c must not be zero. ComputeScale calls this from the poster cases, which are entered after
  // sizes_ok has proved Pw, Ph and both resolutions positive.
  return static_cast<std::int64_t>(std::clamp<__int128>(__int128(a) * b / c, low, high));
}

// The cell of a multi-page sheet; a square two-page sheet goes side by side when `square_side_by_side`.
std::pair<std::int64_t, std::int64_t> Cell(const DevMode& d, std::int64_t sw, std::int64_t sh, bool square_side_by_side) {
  // Two pages divide the longer side of the sheet, so a tall sheet stacks them and a wide one puts
  // them side by side. Other multi-page codes get a quarter of the sheet.
  if (EffectiveLayoutCode(d) == 2) {
    bool above = sw < sh;
    if (sw == sh) above = square_side_by_side ? false : d.orientation() != 2;
    return above ? std::pair{sw, sh / 2} : std::pair{sw / 2, sh};
  }
  return {sw / 2, sh / 2};
}

// Scaling is expressed as a reduced or enlarged resolution instead of a factor: a page printed at
// 80 percent on a 360 dpi device gets rx = 288. The function reads the mode without changing it,
// which lets RecomputePage run it on a modified copy for comparison.
ScaleResult ComputeScale(const DevMode& d, const ModelData& model) {
  ScaleResult r{};
  const int Rx = d.xres(), Ry = d.yres();
  int out_id = d.i16(dm::OutputPaper);
  // An output paper of 0 means that the sheet is the document's own paper.
  if (out_id == 0) out_id = d.paperSize();
  auto [ow, ol] = PaperSize(d, model, out_id);
  Margins om = PaperMargins(d, model, out_id);
  r.out_w = ToPixels(ow, Rx);
  r.out_h = ToPixels(ol, Ry);
  r.out_m = {static_cast<std::int32_t>(ToPixels(om[0], Rx)), static_cast<std::int32_t>(ToPixels(om[1], Ry)),
             static_cast<std::int32_t>(ToPixels(om[2], Rx)), static_cast<std::int32_t>(ToPixels(om[3], Ry))};
  auto [dw, dl] = PaperSize(d, model, d.paperSize());
  Margins dmg = PaperMargins(d, model, d.paperSize());
  const std::int64_t doc_w = ToPixels(dw, Rx), doc_h = ToPixels(dl, Ry);
  const Margins doc_m = {static_cast<std::int32_t>(ToPixels(dmg[0], Rx)), static_cast<std::int32_t>(ToPixels(dmg[1], Ry)),
                         static_cast<std::int32_t>(ToPixels(dmg[2], Rx)), static_cast<std::int32_t>(ToPixels(dmg[3], Ry))};
  // Sw and Sh are the printable size of the sheet, Pw and Ph that of the document page. The layout
  // cases fit one into the other, so the margins affect the scale.
  const std::int64_t Sw = r.out_w - r.out_m[0] - r.out_m[2], Sh = r.out_h - r.out_m[1] - r.out_m[3];
  const std::int64_t Pw = doc_w - doc_m[0] - doc_m[2], Ph = doc_h - doc_m[1] - doc_m[3];
  const std::int64_t s = d.i16(dm::ScalePercent);
  // The gap taken off a cell in multi-page layouts is 10/180 inch, 20 pixels at 360 dpi. The
  // horizontal resolution sets it for both directions.
  const std::int64_t g = std::int64_t(Rx) * 10 / 180;
  const int kind = LayoutKind(d);

  std::int64_t rx = Rx, ry = Ry, zw = 0, zh = 0;
  auto by_min = [&](std::int64_t a, std::int64_t b) { rx = ry = std::min(a, b); };
  // Zero or negative sizes from damaged data leave the page unscaled.
  const bool sizes_ok = Rx > 0 && Ry > 0 && Pw > 0 && Ph > 0 && Sw > 0 && Sh > 0;
  if (sizes_ok) {
    switch (kind) {
      case 1:
        // Fitting takes the smaller of the two ratios so that neither side overflows. With Rx 360,
        // Sw 2880 and Pw 3600 the horizontal candidate is 288, and if it wins, zw becomes 288 *
        // 3600 / 360 = 2880, the full printable width.
        by_min(static_cast<std::int16_t>(std::int64_t(Rx) * Sw / Pw), static_cast<std::int16_t>(std::int64_t(Ry) * Sh / Ph));
        zw = Rounded(rx * Pw, Rx);
        zh = Rounded(ry * Ph, Ry);
        break;
      case 2:
        rx = (s * Rx + 50) / 100;
        ry = (s * Ry + 50) / 100;
        zw = Rounded(Pw * rx, Rx);
        zh = Rounded(Ph * ry, Ry);
        break;
      case 3:
      case 4: {
        auto [cw, ch] = Cell(d, Sw, Sh, true);
        by_min(std::int64_t(Rx) * (cw - g) / Pw, std::int64_t(Ry) * (ch - g) / Ph);
        zw = Rounded(rx * Pw, Rx);
        zh = Rounded(ry * Ph, Ry);
        break;
      }
      case 5: {
        std::int64_t f, h;
        // f is the cell's extent along the page's width and h along its height. On a tall sheet
        // with two pages the page lies turned in its cell, which is why f comes from Sh / 2 and h
        // from Sw. With Sw 2880, Sh 4140 and 360 dpi, f is 2070 and h 2880; less the gap of 20 the
        // candidates are 256 and 248, so 248 is used at 100 percent.
        if (EffectiveLayoutCode(d) == 2) {
          if (Sw < Sh)
            f = Sh / 2, h = Sw;
          else
            f = Sh, h = Sw / 2;
        } else {
          f = Sw / 2, h = Sh / 2;
        }
        by_min((std::int64_t(Rx) * (f - g) / Sw * s + 50) / 100, (std::int64_t(Ry) * (h - g) / Sh * s + 50) / 100);
        zw = f - g;
        zh = h - g;
        break;
      }
      case 6:
      case 7:
      case 8: {
        // A layout code of -n spreads the page over n + 1 sheets a side, which meet at n joints.
        // Each joint costs the overlap o and a strip c from both neighbours. For code -1 at 360
        // dpi with both options and Sw 2880, dd is 100 + 2 * 20 = 140, leaving 2 * 2880 - 140 =
        // 5620 pixels for the page.
        const std::int64_t n = -d.layoutCode();
        const std::int64_t c = (d.u32(dm::PosterOptions) & 1) ? std::int64_t(Rx) * 10 / 180 : 0;
        const std::int64_t o = (d.u32(dm::PosterOptions) & 2) ? std::int64_t(Rx) * 50 / 180 : 0;
        const std::int64_t dd = n * (o + 2 * c);
        // A factor past the int range stays past the 16 bits kept below, even
        // after the percentage, so holding it there changes no outcome.
        by_min(WideMulDiv(Rx, (n + 1) * Sw - dd, Pw, INT_MIN, INT_MAX),
               WideMulDiv(Ry, (n + 1) * Sh - dd, Ph, INT_MIN, INT_MAX));
        // Kind 8 applies the user's percentage on top of the fitted poster size; kinds 6 and 7
        // keep the fit itself.
        if (kind == 8) rx = ry = (s * rx + 50) / 100;
        zw = WideMulDiv(rx, Pw, Rx, INT64_MIN, INT64_MAX);
        zh = WideMulDiv(ry, Ph, Ry, INT64_MIN, INT64_MAX);
        break;
      }
      default:
        break;
    }
  }
  // The scaled resolution is kept in 16 bits; anything outside leaves the page unscaled.
  if (rx <= 0 || ry <= 0 || rx > 32767 || ry > 32767) rx = Rx, ry = Ry, zw = zh = 0;
  r.rx = rx;
  r.ry = ry;
  r.zw = zw;
  r.zh = zh;
  if (rx == Rx && ry == Ry) {
    r.doc_w = doc_w;
    r.doc_h = doc_h;
    r.doc_m = doc_m;
  } else {
    r.doc_w = doc_w * rx / Rx;
    r.doc_h = doc_h * ry / Ry;
    r.doc_m[0] = static_cast<std::int32_t>(Rounded(std::int64_t(doc_m[0]) * rx, Rx));
    r.doc_m[1] = static_cast<std::int32_t>(Rounded(std::int64_t(doc_m[1]) * ry, Ry));
    // Right and bottom margins are what remains after zw and zh, so page size minus margins gives
    // back exactly zw by zh and rounding cannot make them drift apart. In kind 5 zw and zh measure
    // the cell, not the scaled page, so the remainder would mean nothing and both margins are set
    // to 0.
    if (kind == 5) {
      r.doc_m[2] = r.doc_m[3] = 0;
    } else {
      r.doc_m[2] = static_cast<std::int32_t>(r.doc_w - zw - r.doc_m[0]);
      r.doc_m[3] = static_cast<std::int32_t>(r.doc_h - zh - r.doc_m[1]);
    }
  }
  return r;
}

// The four margins are stored as consecutive 32-bit values in the order left, top, right, bottom;
// LayoutWatermark and the placement code read them back at steps of 4 bytes. The scaled
// resolutions have 16 bits, and ComputeScale has already limited them to that range.
void StoreScale(DevMode& d, const ScaleResult& r) {
  d.set32(dm::OutWidth, r.out_w);
  d.set32(dm::OutHeight, r.out_h);
  for (int i = 0; i < 4; ++i) d.set32(dm::OutMargins + 4 * i, r.out_m[i]);
  d.set32(dm::DocWidth, r.doc_w);
  d.set32(dm::DocHeight, r.doc_h);
  for (int i = 0; i < 4; ++i) d.set32(dm::DocMargins + 4 * i, r.doc_m[i]);
  d.set16(dm::ScaledXRes, static_cast<int>(r.rx));
  d.set16(dm::ScaledYRes, static_cast<int>(r.ry));
  d.set32(dm::ScaledWidth, r.zw);
  d.set32(dm::ScaledHeight, r.zh);
}

}  // namespace

int CurrentSourceIndex(const DevMode& d, const ModelData& model) {
  for (std::size_t i = 0; i < model.sources.size(); ++i)
    if (model.sources[i].id == d.defaultSource()) return static_cast<int>(i);
  return -1;
}

const ResolutionRecord* CurrentResolution(const DevMode& d, const ModelData& model) {
  return ModelData::at(model.resolutions, d.i16(dm::ResolutionIndex));
}

const SourceRecord* SelectedSource(const DevMode& d, const ModelData& model) {
  return ModelData::at(model.sources, d.i16(dm::SourceIndex));
}

// The user paper takes its size from the mode's user fields even if the model has a record with
// that id. Otherwise a model paper wins over a defined form with the same id, and an id found in
// neither falls back to the paper width and length stored in the mode.
std::pair<std::int32_t, std::int32_t> PaperSize(const DevMode& d, const ModelData& model, int id) {
  std::int32_t w, l;
  if (id == kUserPaperId) {
    w = UserToInch(d.i16(dm::UserWidth), d.i16(dm::UserUnit));
    l = UserToInch(d.i16(dm::UserLength), d.i16(dm::UserUnit));
  } else if (const PaperRecord* p = FindPaper(model, id)) {
    w = p->width;
    l = p->length;
  } else if (const UserForm* f = FindDefinedForm(model, id)) {
    w = UserToInch(f->paper.width, f->paper.measurement);
    l = UserToInch(f->paper.length, f->paper.measurement);
  } else {
    w = MmToInch(d.i16(dm::PaperWidth));
    l = MmToInch(d.i16(dm::PaperLength));
  }
  // Source bit 0x200, which also removes the margins, makes the sheet 71 units wider than the
  // paper. The sum is done in 64 bits because a damaged width near the 32-bit limit would
  // overflow.
  if (d.u16(dm::SourceBits) & 0x200) w = static_cast<std::int32_t>(std::int64_t(w) + 71);
  return {w, l};
}

// The page computation uses every adjustment, including the exchange of sides for a turned page.
// PaperMarginsForInfo reports margins of the unturned sheet instead, so the two can differ for the
// same mode.
Margins PaperMargins(const DevMode& d, const ModelData& model, int id) { return MarginsImpl(d, model, id, true, true, true); }

Margins PaperMarginsForInfo(const DevMode& d, const ModelData& model, int id, bool second_margins, bool even_top_bottom) {
  return MarginsImpl(d, model, id, second_margins, even_top_bottom, false);
}

// A default source the model does not know counts as source 0. Matching ids are appended without
// clearing the vector, and a null pointer asks for the count alone.
int PapersOfCurrentSource(const DevMode& d, const ModelData& model, std::vector<int>* ids) {
  int s = CurrentSourceIndex(d, model);
  if (s < 0) s = 0;
  int count = 0;
  for (const auto& p : model.papers) {
    if (s < 8 && (p.source_mask >> (2 * s)) & 1u) {
      if (ids) ids->push_back(p.id);
      ++count;
    }
  }
  return count;
}

// Sources flagged 0x8000 are listed when the installed option is present and left out otherwise.
// As above, ids are appended and may be null.
int OfferedSources(Services& services, const DevMode& d, const ModelData& model, std::vector<int>* ids) {
  const bool option = InstalledOption(services, d, model);
  int count = 0;
  for (const auto& s : model.sources) {
    if (option || !(s.flags & 0x8000)) {
      if (ids) ids->push_back(s.id);
      ++count;
    }
  }
  return count;
}

// With no matching source both outputs stay untouched, so the caller has to give them usable
// values first.
void LargestUserSize(const DevMode& d, const ModelData& model, int& width, int& length) {
  const int s = CurrentSourceIndex(d, model);
  if (s < 0) return;
  width = model.sources[s].max_user_width;
  length = model.sources[s].max_user_length;
}

void SmallestUserSize(const DevMode& d, const ModelData& model, int& width, int& length) {
  const int s = CurrentSourceIndex(d, model);
  if (s < 0) return;
  // For a paper size that is neither a model paper nor a defined form, the smallest size is
  // reported as the largest one, which makes the range a single value.
  const bool known = FindPaper(model, d.paperSize()) || FindDefinedForm(model, d.paperSize());
  width = known ? model.sources[s].min_user_width : model.sources[s].max_user_width;
  length = known ? model.sources[s].min_user_length : model.sources[s].max_user_length;
}

int EffectiveLayoutCode(const DevMode& d) {
  const int k = d.layoutCode();
  return k == 0 ? 1 : k;
}

bool FitToPaper(const DevMode& d) { return (d.u16(dm::Scaling) & 0xA) != 0; }

// Each layout family has three kinds in a row: 0 to 2 for one page, 3 to 5 for several pages on a
// sheet, 6 to 8 for posters. Within a family the order is scaling off, fit, percentage. Code 2
// with Scaling bit 0 alone gives 3 + 2 = 5, and code -1 with bits 0 and 1 gives 6 + 1 = 7.
int LayoutKind(const DevMode& d) {
  const int k = EffectiveLayoutCode(d);
  const bool on = d.bit16(dm::Scaling, 0);
  const int column = !on ? 0 : FitToPaper(d) ? 1 : 2;
  if (k == 1) return column;
  if (k > 1) return 3 + column;
  return 6 + column;
}

// Settles the resolution first, then computes and stores the page sizes, and finally expresses the
// result as a percentage. When no resolution record is found, the resolution fields already in the
// mode are used as they stand.
void RecomputePage(DevMode& d, const ModelData& model, int flag) {
  const ResolutionRecord* res = nullptr;
  if (d.u16(dm::ModeRecord) == kModeFromResolution) {
    res = CurrentResolution(d, model);
  } else if (const ModeRecord* mode = ModelData::at(model.modes, d.i16(dm::ModeRecord))) {
    res = ModelData::at(model.resolutions, ModeWord(*mode, 8));
  }
  if (res) {
    d.set16(dm::FactorCode, res->resolution_code);
    d.set16(dm::PrintQuality, res->xdpi);
    d.set16(dm::YResolution, res->ydpi);
  }
  // Posters run at 360 dpi instead of 720. The new code makes WidenByResolutionCode multiply both
  // directions by a further 2, so the widened result stays the same: code 0 at 720 equals code 3
  // at 2 * 360, and code 1 at 2 * 720 equals code 4 at 4 * 360 across. Codes without such a
  // partner keep 720.
  if (d.layoutCode() < 0 && d.i16(dm::PrintQuality) == 720 && d.i16(dm::YResolution) == 720) {
    const int code = d.i16(dm::FactorCode);
    const int to = code == 1 ? 4 : code == 0 ? 3 : code == 5 ? 2 : -1;
    if (to >= 0) {
      d.set16(dm::FactorCode, to);
      d.set16(dm::PrintQuality, 360);
      d.set16(dm::YResolution, 360);
    }
  }
  d.set16(dm::XResolution, d.i16(dm::PrintQuality));
  d.set16(dm::YRes, d.i16(dm::YResolution));
  const ScaleResult r = ComputeScale(d, model);
  StoreScale(d, r);
  // With Scaling bit 3 set the stored percentage is left alone; the page sizes have already been
  // updated.
  if (d.bit16(dm::Scaling, 3)) return;

  const int k = d.layoutCode();
  if (k == -3 || k == -2 || k == -1 || k == 2 || k == 3) {
    // For these layouts the percentage is relative to the fitted layout, not to the full-size
    // page. A copy is computed with the fit bit on and 100 percent, and the two scaled resolutions
    // are compared: 180 against a fitted 240 gives (18000 + 120) / 240 = 75. Working on a copy
    // keeps the trial settings out of the caller's mode.
    DevMode copy = d;
    copy.set16(dm::ScalePercent, 100);
    copy.set16(dm::Scaling, (copy.u16(dm::Scaling) & ~0x6) | 0x8);
    if (k > 0) copy.set16(dm::OutputPaper, copy.paperSize());
    const ScaleResult q = ComputeScale(copy, model);
    if (q.rx > 0 && q.ry > 0) {
      const std::int16_t a = static_cast<std::int16_t>((100 * std::int64_t(d.i16(dm::ScaledXRes)) + q.rx / 2) / q.rx);
      const std::int16_t b = static_cast<std::int16_t>((100 * std::int64_t(d.i16(dm::ScaledYRes)) + q.ry / 2) / q.ry);
      d.set16(dm::ScalePercent, std::max(a, b));
    }
  } else {
    // Here the reference is the device resolution: a scaled 288 at 360 dpi gives (28800 + 180) /
    // 360 = 80.
    const std::int64_t x = d.i16(dm::XResolution), y = d.i16(dm::YRes);
    if (x > 0 && y > 0) {
      const std::int16_t a = static_cast<std::int16_t>((100 * r.rx + x / 2) / x);
      const std::int16_t b = static_cast<std::int16_t>((100 * r.ry + y / 2) / y);
      d.set16(dm::ScalePercent, std::max(a, b));
    }
  }
  (void)flag;
}

// Without a current resolution the dither base is returned alone; an unknown halftone code gives
// no value, and the callers then leave the stored dither type as it is.
std::optional<int> DitherType(const DevMode& d, const ModelData& model) {
  const ResolutionRecord* res = CurrentResolution(d, model);
  for (const auto& h : model.halftones)
    if (h.code == d.i16(dm::HalftoneCode)) return h.dither_base + (res ? res->resolution_code : 0);
  return std::nullopt;
}

void ChooseResolutionHalftoneMedia(DevMode& d, const ModelData& model) {
  if (d.i16(dm::AdjustMode) == 1) {
    d.set32(dm::ICMMethod, 2);
    d.set32(dm::ICMIntent, 2);
  } else {
    d.set32(dm::ICMMethod, (d.u32(dm::Fields) & 0x2000000) ? 1 : 0);
  }
  if (auto dither = DitherType(d, model)) d.set32(dm::DitherType, *dither);
  if (const ResolutionRecord* res = CurrentResolution(d, model))
    if (const MediaRecord* m = ModelData::at(model.media, res->media_index)) d.set32(dm::MediaType, m->id);
}

void SetMediaIndex(DevMode& d, const ModelData& model) {
  if (const ResolutionRecord* res = CurrentResolution(d, model)) d.set16(dm::MediaIndex, res->media_index);
}

// Leaves XResolution and YRes alone; RecomputePage copies them from the two fields set here.
void ResolutionFromMode(DevMode& d, const ModelData& model) {
  const ResolutionRecord* res = CurrentResolution(d, model);
  if (!res) return;
  d.set16(dm::PrintQuality, res->xdpi);
  d.set16(dm::YResolution, res->ydpi);
  if (d.layoutCode() < 0 && res->xdpi == 720 && res->ydpi == 720) {
    const int code = d.i16(dm::FactorCode);
    if (code == 1) d.set16(dm::FactorCode, 4);
    if (code == 0) d.set16(dm::FactorCode, 3);
    d.set16(dm::PrintQuality, 360);
    d.set16(dm::YResolution, 360);
  }
}

// In the Windows device mode a Color value of 2 means colour and 1 monochrome.
void ColourFromMode(DevMode& d) { d.set16(dm::Color, d.i16(dm::ColourKey) == 1 ? 2 : 1); }

// The three source flags are copied both ways, so changing to a source without them clears the
// bits again. Any of them also switches the watermark off. The bits steer RecordMargins and
// PaperSize, so the page has to be recomputed before its stored sizes match the new source.
void ApplySourceSwitches(DevMode& d, const ModelData& model, int s) {
  const SourceRecord* source = ModelData::at(model.sources, s);
  if (!source) return;
  const std::uint32_t f = source->flags;
  d.setBit16(dm::SourceBits, 0, f & 0x4000);
  d.setBit16(dm::SourceBits, 9, f & 0x40000);
  d.setBit16(dm::SourceBits, 13, f & 0x80000);
  if (f & (0x4000 | 0x40000 | 0x80000)) d.set16(dm::WatermarkOn, 0);
}

void UpdatePaperRuleBit(DevMode& d, const ModelData& model) {
  // The paper index runs through the model papers and continues into the user forms: with 20
  // papers, index 22 is form 2. The subtraction is signed so that it cannot wrap to a huge value.
  const int index = d.i16(dm::PaperIndex);
  int paper_flags = 0;
  if (const PaperRecord* p = ModelData::at(model.papers, index))
    paper_flags = p->flags;
  else if (const UserForm* f = ModelData::at(model.forms, long(index) - long(model.papers.size())))
    paper_flags = f->paper.flags;
  // Reads source bit 0, so ApplySourceSwitches has to run before this when the source changes.
  if (d.bit16(dm::SourceBits, 0) || (paper_flags & 1)) {
    d.setBit16(dm::Switches, 10, true);
    return;
  }
  const ResolutionRecord* res = CurrentResolution(d, model);
  d.setBit16(dm::Switches, 10, res && (res->flags & 0x200));
}

void ApplyPosterLimit(DevMode& d) {
  const int k = d.layoutCode();
  if (k >= 0) return;
  // The limits keep the longest side times the sheets per side within 16 signed bits: 8191 * 4 =
  // 32764 for code -3, 10922 * 3 = 32766 for -2 and 16383 * 2 = 32766 for -1. A paper larger than
  // that falls back to code 1, a single page.
  const std::int64_t L = MmToInch(d.i16(dm::PaperLength)), W = MmToInch(d.i16(dm::PaperWidth));
  int limit;
  if (L <= 8191 && W <= 8191)
    limit = -3;
  else if (L <= 10922 && W <= 10922)
    limit = -2;
  else if (L > 16383 || W > 16383)
    limit = 1;
  else
    limit = -1;
  if (k < limit) d.set16(dm::LayoutCode, limit);
}

void ApplyScaleLimit(DevMode& d, const ModelData& model) {
  if (!(d.u16(dm::Scaling) & 0xA)) return;
  // Acts when the low 16 bits of a page side would read as negative in a signed 16-bit field.
  if ((d.u32(dm::DocWidth) & 0xFFFF) <= 32767 && (d.u32(dm::DocHeight) & 0xFFFF) <= 32767) return;
  const std::int64_t L = static_cast<std::int16_t>(MmToInch(d.i16(dm::PaperLength)));
  const std::int64_t W = static_cast<std::int16_t>(MmToInch(d.i16(dm::PaperWidth)));
  const std::int64_t yr = d.i16(dm::YResolution), xr = d.i16(dm::PrintQuality);
  if (L <= 0 || W <= 0 || yr <= 0 || xr <= 0) return;
  // 1179612000 is 32767 * 360 * 100, so the quotient is the largest whole percentage that keeps a
  // side within 32767 pixels. A length of 3960 at 720 dpi gives 413, since 7920 pixels times 4.13
  // is 32709. The check above keeps the divisors positive.
  const std::int64_t limit = std::min(1179612000LL / L / yr, 1179612000LL / W / xr);
  d.set16(dm::ScalePercent, static_cast<int>(limit));
  RecomputePage(d, model, 1);
}

WatermarkEntry WatermarkAt(const ModelData& model, long index) {
  if (model.watermarks && index >= 0 && static_cast<unsigned long>(index) < model.watermarks->entries.size())
    return model.watermarks->entries[index];
  WatermarkEntry zero{};
  return zero;
}

// An index outside the table still gets stored, but the zero entry clears position, rectangle and
// size and turns the watermark off.
void SelectWatermark(DevMode& d, const ModelData& model, long n) {
  const WatermarkEntry e = WatermarkAt(model, n);
  d.set16(dm::WatermarkIndex, static_cast<int>(n));
  d.set16(dm::WatermarkPosition, platform::load_le16(&e[wm::Position]));
  for (int i = 0; i < 4; ++i) d.set32(dm::WatermarkRect + 4 * i, platform::load_le32(&e[wm::Rect + 4 * i]));
  d.set16(dm::WatermarkSize, platform::load_le16(&e[wm::Size]));
  d.set16(dm::WatermarkOn, platform::load_le16(&e[wm::On]));
}

void CheckWatermark(DevMode& d, const ModelData& model) {
  if (d.i16(dm::WatermarkOn) == 0) return;
  const std::int64_t n = d.i16(dm::WatermarkIndex);
  std::int64_t a = 0, b = 0, c = 0;
  if (model.watermarks) {
    a = model.watermarks->countA();
    b = model.watermarks->countB();
    c = model.watermarks->limitC();
  }
  // The index equal to a + b passes this test when c allows it and is not reloaded below, so its
  // fields stay as the mode has them. With no table the three counts are 0 and index 0 is the one
  // that survives.
  if (n < 0 || n > a + b || n > a + c) {
    d.set16(dm::WatermarkOn, 0);
    return;
  }
  if (n < a + b) {
    SelectWatermark(d, model, static_cast<long>(n));
    // SelectWatermark has just overwritten the switch with the entry's own value, so it is turned
    // on again.
    d.set16(dm::WatermarkOn, 1);
  }
}

// Sizes the watermark to the picture's proportions and stores its rectangle in hundredths of a
// percent of the printable page, 10000 being the full side. It depends on the page sizes in the
// mode, so RecomputePage has to come first.
void LayoutWatermark(Services& services, DevMode& d, const ModelData& model) {
  std::int64_t w = std::int64_t(d.i32(dm::DocWidth)) - d.i32(dm::DocMargins) - d.i32(dm::DocMargins + 8);
  std::int64_t h = std::int64_t(d.i32(dm::DocHeight)) - d.i32(dm::DocMargins + 4) - d.i32(dm::DocMargins + 12);
  if (d.orientation() == 2) std::swap(w, h);

  const WatermarkEntry entry = WatermarkAt(model, d.i16(dm::WatermarkIndex));
  std::size_t n = 0;
  while (n < wm::PicturePathSize && entry[wm::PicturePath + n] != 0) ++n;
  const std::string picture(reinterpret_cast<const char*>(&entry[wm::PicturePath]), n);
  // 54 bytes cover the 14-byte BMP file header and the 40-byte info header. The older 12-byte
  // header stores 16-bit sizes instead, so 26 bytes are enough for it.
  auto head = picture.empty() ? std::nullopt : services.ReadFilePart(picture, 0, 54);
  std::int64_t pw = 0, ph = 0;
  bool ok = head && head->size() >= 14 + 12 && (*head)[0] == 'B' && (*head)[1] == 'M';
  if (ok) {
    const std::uint32_t header_size = platform::load_le32(&(*head)[14]);
    if (header_size == 12) {
      pw = platform::load_le16(&(*head)[18]);
      ph = platform::load_le16(&(*head)[20]);
    } else if (head->size() >= 54) {
      pw = static_cast<std::int32_t>(platform::load_le32(&(*head)[18]));
      ph = static_cast<std::int32_t>(platform::load_le32(&(*head)[22]));
    } else {
      ok = false;
    }
  }
  // A picture that cannot be read, or has no height, turns the watermark off.
  if (!ok || ph == 0) {
    d.set16(dm::WatermarkOn, 0);
    return;
  }
  // The height of a BMP is negative when its rows run from the top down, hence the absolute value.
  // The aspect is read back from its 16-bit field so that the layout uses the value actually
  // stored.
  d.set16(dm::WatermarkAspect, static_cast<int>(pw * 100 / (ph < 0 ? -ph : ph)));
  const std::int64_t aspect = d.i16(dm::WatermarkAspect);
  if (w <= 0 || h <= 0 || aspect <= 0) {
    d.set16(dm::WatermarkOn, 0);
    return;
  }
  const std::int64_t size = std::int64_t(d.i16(dm::WatermarkSize)) * 100;
  const std::int64_t ratio = static_cast<std::int16_t>(w * 100 / h);
  std::int64_t width, height;
  auto clamp = [](__int128 v) {
    return static_cast<std::int64_t>(std::clamp<__int128>(v, INT32_MIN, INT32_MAX));
  };
  // The side that reaches its limit first gets the full size and the other follows from the
  // aspect. On a page of 2000 by 3000 the ratio is 66; a picture of aspect 50 at size 50 gets
  // height 5000 and width 7500 * 50 / 100 = 3750, that is 750 by 1500 pixels.
  if (aspect < ratio) {
    height = size;
    width = clamp((__int128(size) * h / w) * aspect / 100);
  } else {
    width = size;
    height = clamp((__int128(size) * w / h) * 100 / aspect);
  }
  const std::int64_t e = (10000 - width) / 2, g = (10000 - height) / 2;
  std::int64_t l, t, r, b;
  switch (d.i16(dm::WatermarkPosition)) {
    case 1: l = 0, t = 0, r = width, b = height; break;
    case 2: l = e, t = 0, r = 10000 - e, b = height; break;
    case 3: l = 10000 - width, t = 0, r = 10000, b = height; break;
    case 4: l = 0, t = g, r = width, b = 10000 - g; break;
    case 5: l = 10000 - width, t = g, r = 10000, b = 10000 - g; break;
    case 6: l = 0, t = 10000 - height, r = width, b = 10000; break;
    case 7: l = e, t = 10000 - height, r = 10000 - e, b = 10000; break;
    case 8: l = 10000 - width, t = 10000 - height, r = 10000, b = 10000; break;
    // Keeps the centre of the stored rectangle while the size changes: from 2000 to 6000 with a
    // new width of 3000 it becomes 2500 to 5500, still centred on 4000.
    case 9: {
      l = d.i32(dm::WatermarkRect);
      t = d.i32(dm::WatermarkRect + 4);
      const std::int64_t old_r = d.i32(dm::WatermarkRect + 8), old_b = d.i32(dm::WatermarkRect + 12);
      l += (old_r - l) / 2 - width / 2;
      t += (old_b - t) / 2 - height / 2;
      r = l + width;
      b = t + height;
      break;
    }
    default: l = e, t = g, r = 10000 - e, b = 10000 - g; break;
  }
  d.set32(dm::WatermarkRect, l);
  d.set32(dm::WatermarkRect + 4, t);
  d.set32(dm::WatermarkRect + 8, r);
  d.set32(dm::WatermarkRect + 12, b);
}

void WidenByResolutionCode(const DevMode& d, std::int64_t& x, std::int64_t& y) {
  switch (d.i16(dm::FactorCode)) {
    case 1: x *= 2; break;
    case 2: y *= 2; break;
    case 3: x *= 2, y *= 2; break;
    case 4: x *= 4, y *= 2; break;
    case 5: x /= 2; break;
    default: break;
  }
}

int RotationCode(const DevMode& d) {
  int code = d.turned180() ? 3 : 0;
  // Mirroring flips the low bit, which turns 0 into 1 and 3 into 2.
  if (d.mirrored()) code ^= 1;
  return code;
}

// Gives no value when the model data, either catalogue text, the default print mode or its
// resolution is missing, so a caller does not receive a partly filled mode. The names are stored
// first because the mode is passed to the loader.
std::optional<DevMode> DefaultDevMode(Services& services, const std::string& printer, const std::string& driver) {
  DevMode d;
  d.setText(dm::DeviceName, 32, printer);
  d.setText(dm::DriverName, 32, driver);
  auto loaded = LoadModelData(services, nullptr, d, true);
  if (!loaded) return std::nullopt;
  const ModelData& model = *loaded;
  d.set16(dm::Size, 148);
  d.set16(dm::DriverExtra, 346);
  d.set32(dm::Fields, model.defaultsDword(0));
  d.set16(dm::Orientation, model.defaultsWord(22));

  const std::string measure = services.ProfileString("intl", "iMeasure", "0", 3);
  // An unknown setting takes the first paper rather than leaving the fields unset.
  const int system = measure == "1" ? 2 : measure == "0" ? 1 : 0;
  for (std::size_t i = 0; i < model.papers.size(); ++i) {
    const PaperRecord& p = model.papers[i];
    if (system && p.measurement != system) continue;
    d.set16(dm::PaperSize, p.id);
    d.set16(dm::PaperLength, InchToMm(p.length));
    d.set16(dm::PaperWidth, InchToMm(p.width));
    d.set16(dm::PaperIndex, static_cast<int>(i));
    // User sizes are kept in hundredths of an inch for unit 2 and in the paper's own tenths of a
    // millimetre for unit 1: a length of 2794 becomes (279400 + 127) / 254 = 1100.
    if ((system ? system : p.measurement) == 2) {
      d.set16(dm::UserLength, (d.i16(dm::PaperLength) * 100 + 127) / 254);
      d.set16(dm::UserWidth, (d.i16(dm::PaperWidth) * 100 + 127) / 254);
      d.set16(dm::UserUnit, 2);
    } else {
      d.set16(dm::UserLength, d.i16(dm::PaperLength));
      d.set16(dm::UserWidth, d.i16(dm::PaperWidth));
      d.set16(dm::UserUnit, 1);
    }
    break;
  }
  d.set16(dm::Scale, 0);
  d.set16(dm::TTOption, 0);
  d.set8(dm::FormName, 0);
  std::memset(d.data() + dm::LogPixels, 0, dm::ICMMethod - dm::LogPixels);
  d.set16(dm::DefaultSource, model.defaultsWord(4));
  d.set16(dm::Switches464, model.defaultsWord(8));
  d.set16(dm::Switches, model.defaultsWord(10));
  d.set16(dm::Copies, model.defaultsWord(24));
  d.set16(dm::Duplex, model.defaultsWord(26));
  d.set16(dm::Collate, model.defaultsWord(28));
  // Pairs of a byte offset in the model's default block and the mode field that receives the word.
  const std::pair<std::size_t, std::size_t> words[] = {
      {98, dm::ModeOrigin},   {100, dm::SourceIndex}, {102, dm::SourceBits},    {104, dm::ModelDefault468},
      {106, dm::WatermarkOn}, {108, dm::WatermarkIndex}, {120, dm::WatermarkSize}, {126, dm::Turned180},
      {128, dm::MultiPageOptions}, {130, dm::Centring}, {132, dm::LayoutCode}, {134, dm::SourceSwitch},
      {136, dm::Scaling},     {138, dm::ScalePercent}};
  for (auto [from, to] : words) d.set16(to, model.defaultsWord(from));
  for (int i = 0; i < 4; ++i) d.set32(dm::WatermarkRect + 4 * i, model.defaultsWord(112 + 2 * i));
  d.set16(dm::PrivateVersion, 0x0400);
  d.set32(dm::PosterMask, 0);
  d.set32(dm::PosterOptions, 0);
  d.set32(dm::ScaledHeight, 0);
  d.set32(dm::ScaledWidth, 0);
  d.set16(dm::WatermarkAspect, 0);
  // The block clears run before the names, mode record and page sizes are written; check a field's
  // offset before moving its assignment above them.
  std::memset(d.data() + 480, 0, kDevModeSize - 480);
  std::memset(d.data() + dm::ModelReference, 0, 4);
  d.set16(dm::OutputPaper, d.paperSize());

  auto ui16 = CatalogueText(services, nullptr, d, kCatalogueUi16);
  auto ui32 = CatalogueText(services, nullptr, d, kCataloguePrintProps);
  if (!ui16 || !ui32) return std::nullopt;
  d.setText(dm::Dll16Name, 32, "DLLName16=" + *ui16 + ".dll");
  d.setText(dm::Dll32Name, 32, "DLLName32=" + *ui32 + ".dll");

  const ModeRecord* mode = ModelData::at(model.modes, model.defaultsWord(6));
  if (!mode) return std::nullopt;
  // The copied record carries the resolution index that CurrentResolution reads, so this has to
  // precede the lookup below.
  std::memcpy(d.data() + dm::ModeRecord, mode->data(), kModeRecordSize);
  const ResolutionRecord* res = CurrentResolution(d, model);
  if (!res) return std::nullopt;
  d.set16(dm::PrintQuality, res->xdpi);
  d.set16(dm::YResolution, res->ydpi);
  d.set16(dm::XResolution, res->xdpi);
  d.set16(dm::ScaledXRes, res->xdpi);
  d.set16(dm::YRes, res->ydpi);
  d.set16(dm::ScaledYRes, res->ydpi);
  RecomputePage(d, model, 1);
  d.set32(dm::ICMMethod, d.i16(dm::AdjustMode) == 1 ? 2 : model.defaultsDword(30));
  d.set32(dm::ICMIntent, 2);
  if (auto dither = DitherType(d, model)) d.set32(dm::DitherType, *dither);
  if (const MediaRecord* m = ModelData::at(model.media, res->media_index)) d.set32(dm::MediaType, m->id);
  d.set16(dm::Color, d.i16(dm::ColourKey) == 1 ? 2 : 1);
  return d;
}

}  // namespace propkit

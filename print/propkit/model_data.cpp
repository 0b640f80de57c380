/*
 * Decodes little-endian model, mode, user and watermark file images into the tables of ModelData
 * and WatermarkFile, and encodes the watermark file again. Each parser checks the version or
 * header first, then compares the size its counts imply with the bytes left, and only then fills
 * tables. Order matters: ParseCfgFile sets the group counts and sizes the mode and form tables
 * that ApplyUserFile or ApplyDefaultUserData then fills. ApplyDefaultUserData also searches the
 * papers read by ParseDatFile, and CountDefinedUserData has to run after the user records are in
 * place.
 */
#include "model_data.h"

#include <cstring>

#include "platform/byte_order.h"

namespace propkit {
namespace {

using platform::ByteReader;

// The decoded fields take 50 of the 52 bytes; the last two survive only in p.raw. The caller must
// pass at least kPaperRecordSize bytes, since the memcpy does not check.
PaperRecord ParsePaper(std::span<const std::uint8_t> raw) {
  PaperRecord p;
  std::memcpy(p.raw.data(), raw.data(), kPaperRecordSize);
  ByteReader r(raw);
  p.id = r.i16();
  p.width = r.i32();
  p.length = r.i32();
  for (auto& m : p.margins) m = r.i32();
  for (auto& m : p.second_margins) m = r.i32();
  p.measurement = r.i16();
  p.source_mask = r.u16();
  p.flags = r.u16();
  p.kind = r.i16();
  return p;
}

SourceRecord ParseSource(ByteReader& r) {
  SourceRecord s;
  s.id = r.i16();
  s.flags = r.u32();
  s.max_user_width = r.i16();
  // Each user size sits in a four-byte slot of which only the low word is used; the skips keep the
  // later fields aligned with the 28-byte record.
  r.skip(2);
  s.max_user_length = r.i16();
  r.skip(2);
  s.min_user_width = r.i16();
  r.skip(2);
  s.min_user_length = r.i16();
  r.skip(2);
  s.max_printable_width = r.i32();
  s.name_number = r.i16();
  return s;
}

// Counts read from a header are signed 16-bit words; a negative one marks a damaged file.
bool ReadCounts(ByteReader& r, int* counts, int n) {
  for (int i = 0; i < n; ++i) {
    counts[i] = r.i16();
    if (counts[i] < 0) return false;
  }
  return r.ok();
}

}  // namespace

// Starts from the paper's original bytes, so a change to a decoded field such as paper.width does
// not reach the output; only word52, state and name are written from their members. The layout is
// 52 + 2 + 2 + 32 = 88 bytes.
std::array<std::uint8_t, kUserFormRecordSize> UserForm::raw() const {
  std::array<std::uint8_t, kUserFormRecordSize> out{};
  std::memcpy(out.data(), paper.raw.data(), kPaperRecordSize);
  platform::store_le16(&out[52], static_cast<std::uint16_t>(word52));
  platform::store_le16(&out[54], static_cast<std::uint16_t>(state));
  std::memcpy(&out[56], name.data(), name.size());
  return out;
}

// A name that fills all 32 bytes has no terminating zero, so the scan is bounded by the array
// size.
std::string UserForm::nameText() const {
  std::size_t n = 0;
  while (n < name.size() && name[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(name.data()), n);
}

std::uint32_t WatermarkFile::countA() const { return platform::load_le32(&header[6]); }
std::uint32_t WatermarkFile::countB() const { return platform::load_le32(&header[10]); }
std::uint32_t WatermarkFile::limitC() const { return platform::load_le32(&header[14]); }

DatResult ParseDatFile(std::span<const std::uint8_t> bytes, ModelData& model) {
  ByteReader r(bytes);
  r.skip(2);
  std::uint16_t version = r.u16();
  if (!r.ok()) return DatResult::short_file;
  if (version != kModelFileVersion) return DatResult::bad_version;
  model.flags1 = r.u16();
  model.flags2 = r.u16();
  int counts[7];
  if (!ReadCounts(r, counts, 7)) return DatResult::short_file;
  r.skip(6);
  model.header28 = r.u32();
  if (!r.ok()) return DatResult::short_file;
  // Widened to 64 bits before multiplying. With each count at most 32767 and 146 bytes for one
  // record of each kind, the tables reach at most 4,783,982 bytes, so the sum cannot wrap.
  const auto [P, S, W, M, H, R, I] = std::array<std::uint64_t, 7>{
      std::uint64_t(counts[0]), std::uint64_t(counts[1]), std::uint64_t(counts[2]), std::uint64_t(counts[3]),
      std::uint64_t(counts[4]), std::uint64_t(counts[5]), std::uint64_t(counts[6])};
  std::uint64_t block = P * kPaperRecordSize + S * kSourceRecordSize + W * 2 + M * kMediaRecordSize +
                        H * kHalftoneRecordSize + R * kResolutionRecordSize + I * kInkRecordSize + kDefaultsRecordSize;
  // Tested before a table is cleared, so a short file leaves the old tables alone and the loops
  // below stay within the input. The flags and header28 may already be overwritten by then, so a
  // model is not usable after a failed parse.
  if (block > r.remaining()) return DatResult::short_file;

  model.papers.clear();
  for (std::uint64_t i = 0; i < P; ++i) model.papers.push_back(ParsePaper(r.view(kPaperRecordSize)));
  model.sources.clear();
  for (std::uint64_t i = 0; i < S; ++i) model.sources.push_back(ParseSource(r));
  model.words.clear();
  for (std::uint64_t i = 0; i < W; ++i) model.words.push_back(r.u16());
  model.media.clear();
  for (std::uint64_t i = 0; i < M; ++i) {
    MediaRecord m;
    m.id = r.i16();
    m.mode_value = r.i16();
    r.skip(2);
    m.flags = r.i16();
    m.name_number = r.i16();
    model.media.push_back(m);
  }
  model.halftones.clear();
  for (std::uint64_t i = 0; i < H; ++i) {
    HalftoneRecord h;
    h.dither_base = r.i16();
    h.code = r.i16();
    r.skip(2);
    model.halftones.push_back(h);
  }
  model.resolutions.clear();
  for (std::uint64_t i = 0; i < R; ++i) {
    ResolutionRecord x;
    r.skip(2);
    x.media_index = r.i16();
    r.skip(4);
    x.resolution_code = r.i16();
    x.flags = r.u32();
    x.successor_colour = r.i16();
    x.successor_mono = r.i16();
    x.ink_colour = r.i16();
    x.ink_mono = r.i16();
    x.xdpi = r.i16();
    x.ydpi = r.i16();
    model.resolutions.push_back(x);
  }
  model.inks.clear();
  for (std::uint64_t i = 0; i < I; ++i) {
    InkRecord k;
    r.bytes(k.raw.data(), kInkRecordSize);
    model.inks.push_back(k);
  }
  r.bytes(model.defaults.data(), kDefaultsRecordSize);
  return r.ok() ? DatResult::ok : DatResult::short_file;
}

DatResult ParseCfgFile(std::span<const std::uint8_t> bytes, ModelData& model) {
  ByteReader r(bytes);
  std::uint16_t version = r.u16();
  if (!r.ok()) return DatResult::short_file;
  if (version != kModelFileVersion) return DatResult::bad_version;
  int counts[5];
  if (!ReadCounts(r, counts, 5)) return DatResult::short_file;
  r.skip(4);
  if (!r.ok()) return DatResult::short_file;
  model.groupA = counts[0];
  model.groupB = counts[1];
  model.groupC = counts[2];
  model.userModes = counts[3];
  model.userFormCount = counts[4];
  // The user modes are left out here because their records come from the user file; only the
  // predefined ones must be present in these bytes.
  std::uint64_t predefined = std::uint64_t(counts[0]) + counts[1] + counts[2];
  if (predefined * 86 > r.remaining()) return DatResult::short_file;
  // User modes start zeroed and forms start with state 0, which is neither defined (2) nor empty
  // (3). They stay that way if no user data is applied.
  model.modes.assign(predefined + counts[3], ModeRecord{});
  for (std::uint64_t i = 0; i < predefined; ++i) r.bytes(model.modes[i].data(), 86);
  model.forms.assign(counts[4], UserForm{});
  return DatResult::ok;
}

// Relies on the counts and table sizes set by ParseCfgFile. The size check precedes the first
// write, which is what keeps the model unchanged on failure.
DatResult ApplyUserFile(std::span<const std::uint8_t> bytes, ModelData& model) {
  ByteReader r(bytes);
  std::uint16_t version = r.u16();
  if (!r.ok()) return DatResult::short_file;
  if (version != kModelFileVersion) return DatResult::bad_version;
  const std::size_t first = std::size_t(model.groupA) + model.groupB + model.groupC;
  const std::uint64_t need = std::uint64_t(model.userModes) * 86 + std::uint64_t(model.userFormCount) * kUserFormRecordSize;
  if (need > r.remaining()) return DatResult::short_file;
  for (int i = 0; i < model.userModes; ++i) r.bytes(model.modes[first + i].data(), 86);
  // Word 0 of a mode is made its own index in the table. This starts at the third group, not at
  // the user modes: with groups of 10, 5 and 3 and two user modes, records 15 to 19 are
  // renumbered.
  for (std::size_t i = std::size_t(model.groupA) + model.groupB; i < model.modes.size(); ++i)
    SetModeWord(model.modes[i], 0, static_cast<int>(i));
  for (auto& form : model.forms) {
    auto raw = r.view(kUserFormRecordSize);
    form.paper = ParsePaper(raw.subspan(0, kPaperRecordSize));
    // Masks the decoded field only; paper.raw keeps the upper byte, and UserForm::raw() writes it
    // back.
    form.paper.flags &= 0xFF;
    form.word52 = static_cast<std::int16_t>(platform::load_le16(&raw[52]));
    form.state = static_cast<std::int16_t>(platform::load_le16(&raw[54]));
    std::memcpy(form.name.data(), &raw[56], form.name.size());
  }
  return DatResult::ok;
}

// Needs the papers from ParseDatFile and the tables from ParseCfgFile. Existing user records are
// overwritten completely, so it can also follow a rejected user file.
void ApplyDefaultUserData(ModelData& model) {
  const std::size_t first = std::size_t(model.groupA) + model.groupB + model.groupC;
  for (std::size_t i = first; i < model.modes.size(); ++i) {
    model.modes[i].fill(0);
    SetModeWord(model.modes[i], 0, static_cast<int>(i));
    SetModeWord(model.modes[i], 6, -1);
    // Word 68 holds the mode's state, with the same values as UserForm::state:
    // CountDefinedUserData counts 2, so 3 leaves this mode out.
    SetModeWord(model.modes[i], 68, 3);
  }
  const PaperRecord* user = nullptr;
  for (const auto& p : model.papers)
    if (p.id == kUserPaperId) {
      user = &p;
      break;
    }
  for (std::size_t j = 0; j < model.forms.size(); ++j) {
    std::array<std::uint8_t, kPaperRecordSize> raw{};
    // Without a paper of id 256 the form is built from zeros and carries nothing but its id.
    if (user) raw = user->raw;
    // The id is patched into the bytes before parsing so that paper.raw and paper.id agree. Form 2
    // gets 770, stored as 02 03.
    platform::store_le16(&raw[0], static_cast<std::uint16_t>(768 + j));
    UserForm form;
    form.paper = ParsePaper(raw);
    form.paper.flags &= 0xFF;
    form.word52 = -1;
    form.state = 3;
    model.forms[j] = form;
  }
}

void CountDefinedUserData(ModelData& model) {
  const std::size_t first = std::size_t(model.groupA) + model.groupB + model.groupC;
  model.definedUserModes = 0;
  for (std::size_t i = first; i < model.modes.size(); ++i)
    if (ModeWord(model.modes[i], 68) == 2) ++model.definedUserModes;
  model.definedUserForms = 0;
  for (const auto& f : model.forms)
    if (f.state == 2) ++model.definedUserForms;
}

std::optional<WatermarkFile> ParseWatermarkFile(std::span<const std::uint8_t> bytes) {
  WatermarkFile file;
  // An empty file succeeds with a zeroed header, so both counts are 0 and match the empty entry
  // list.
  if (bytes.empty()) return file;
  ByteReader r(bytes);
  r.bytes(file.header.data(), kWatermarkHeaderSize);
  if (!r.ok()) return std::nullopt;
  // Added in 64 bits because two 32-bit counts could wrap to a small sum and pass the size check.
  // The check also comes before resize, so the header cannot demand more entries than the file
  // holds.
  std::uint64_t count = std::uint64_t(file.countA()) + file.countB();
  if (count * kWatermarkEntrySize > r.remaining()) return std::nullopt;
  file.entries.resize(count);
  for (auto& e : file.entries) r.bytes(e.data(), kWatermarkEntrySize);
  return file;
}

// The header goes out as stored, so a caller that adds or removes entries must keep countA() +
// countB() equal to entries.size(). With a larger sum ParseWatermarkFile rejects the result; with
// a smaller one it ignores the surplus entries.
std::vector<std::uint8_t> SerializeWatermarkFile(const WatermarkFile& file) {
  platform::ByteWriter w;
  w.bytes(file.header.data(), kWatermarkHeaderSize);
  for (const auto& e : file.entries) w.bytes(e.data(), kWatermarkEntrySize);
  return w.take();
}

}  // namespace propkit

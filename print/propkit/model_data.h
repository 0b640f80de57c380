// The printer model's data: the model data file (.dat), the model mode file
// (.cfg), the user file (.ucf) and the watermark data file (.wat), parsed from
// bytes into tables. Every count, size and index comes from outside input and
// is checked against what the bytes hold.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace propkit {

constexpr WORD kModelFileVersion = 0x0400;
constexpr std::size_t kDatHeaderSize = 32;
constexpr std::size_t kCfgHeaderSize = 16;
constexpr std::size_t kPaperRecordSize = 52;
constexpr std::size_t kSourceRecordSize = 28;
constexpr std::size_t kMediaRecordSize = 10;
constexpr std::size_t kHalftoneRecordSize = 6;
constexpr std::size_t kResolutionRecordSize = 26;
constexpr std::size_t kInkRecordSize = 22;
constexpr std::size_t kDefaultsRecordSize = 140;
constexpr std::size_t kUserFormRecordSize = 88;
constexpr std::size_t kWatermarkHeaderSize = 18;
constexpr std::size_t kWatermarkEntrySize = 810;
constexpr int kUserPaperId = 256;

struct PaperRecord {
  std::array<std::uint8_t, kPaperRecordSize> raw{};  // kept whole: default user forms copy it
  int id = 0;
  std::int32_t width = 0, length = 0;
  std::array<std::int32_t, 4> margins{}, second_margins{};
  int measurement = 0;  // 1 metric, 2 inch (user forms: unit of width and length)
  std::uint16_t source_mask = 0;
  std::uint16_t flags = 0;
  int kind = 0;
};

struct SourceRecord {
  int id = 0;
  std::uint32_t flags = 0;
  int max_user_width = 0, max_user_length = 0, min_user_width = 0, min_user_length = 0;  // 0.1 mm
  std::int32_t max_printable_width = 0;  // 1/360 inch
  int name_number = 0;
};

struct MediaRecord {
  int id = 0, mode_value = 0, flags = 0, name_number = 0;
};

struct HalftoneRecord {
  int dither_base = 0, code = 0;
};

struct ResolutionRecord {
  int media_index = 0, resolution_code = 0;
  std::uint32_t flags = 0;
  int successor_colour = 0, successor_mono = 0;  // resolution indexes
  int ink_colour = 0, ink_mono = 0;              // ink indexes
  int xdpi = 0, ydpi = 0;
};

struct InkRecord {
  std::array<std::uint8_t, kInkRecordSize> raw{};
  int word(std::size_t at) const { return static_cast<std::int16_t>(raw[at] | (raw[at + 1] << 8)); }
  int flags() const { return raw[14]; }
  int mask() const { return word(20); }
};

using ModeRecord = std::array<std::uint8_t, 86>;
inline int ModeWord(const ModeRecord& r, std::size_t at) { return static_cast<std::int16_t>(r[at] | (r[at + 1] << 8)); }
inline void SetModeWord(ModeRecord& r, std::size_t at, int v) {
  r[at] = static_cast<std::uint8_t>(v);
  r[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

struct UserForm {
  PaperRecord paper;  // bytes 0-51 laid out as a paper record; measurement = unit
  int word52 = 0;
  int state = 0;  // 2 defined, 3 empty
  std::array<std::uint8_t, 32> name{};
  std::array<std::uint8_t, kUserFormRecordSize> raw() const;
  std::string nameText() const;
};

using WatermarkEntry = std::array<std::uint8_t, kWatermarkEntrySize>;

struct WatermarkFile {
  std::array<std::uint8_t, kWatermarkHeaderSize> header{};
  std::vector<WatermarkEntry> entries;
  std::uint32_t countA() const;
  std::uint32_t countB() const;
  std::uint32_t limitC() const;
};

struct ModelData {
  // .dat header
  std::uint16_t flags1 = 0, flags2 = 0;
  std::uint32_t header28 = 0;
  std::vector<PaperRecord> papers;
  std::vector<SourceRecord> sources;
  std::vector<std::uint16_t> words;
  std::vector<MediaRecord> media;
  std::vector<HalftoneRecord> halftones;
  std::vector<ResolutionRecord> resolutions;
  std::vector<InkRecord> inks;
  std::array<std::uint8_t, kDefaultsRecordSize> defaults{};
  // .cfg and .ucf
  int groupA = 0, groupB = 0, groupC = 0, userModes = 0, userFormCount = 0;
  int definedUserModes = 0, definedUserForms = 0;
  std::vector<ModeRecord> modes;  // A + B + C + D
  std::vector<UserForm> forms;    // F
  // .wat (absent when not loaded)
  std::optional<WatermarkFile> watermarks;

  int modeTotal() const { return static_cast<int>(modes.size()); }
  int defaultsWord(std::size_t at) const {
    return static_cast<std::int16_t>(defaults[at] | (defaults[at + 1] << 8));
  }
  std::uint32_t defaultsDword(std::size_t at) const {
    return defaults[at] | (defaults[at + 1] << 8) | (defaults[at + 2] << 16) | (static_cast<std::uint32_t>(defaults[at + 3]) << 24);
  }
  // Bounded lookups: nullptr for an index outside the table.
  template <class T>
  static const T* at(const std::vector<T>& table, long index) {
    return index >= 0 && static_cast<unsigned long>(index) < table.size() ? &table[index] : nullptr;
  }
};

enum class DatResult { ok, bad_version, short_file };

// .dat: header and the eight tables; trailing bytes are ignored.
DatResult ParseDatFile(std::span<const std::uint8_t> bytes, ModelData& model);
// .cfg: header and the A + B + C predefined mode records; reserves D empty user modes and F forms.
DatResult ParseCfgFile(std::span<const std::uint8_t> bytes, ModelData& model);
// .ucf: D mode records and F user forms behind them; false (model unchanged) when short or of another version.
DatResult ApplyUserFile(std::span<const std::uint8_t> bytes, ModelData& model);
// Default user data: empty user modes and forms copied from the first paper of id 256.
void ApplyDefaultUserData(ModelData& model);
// Counts the defined user modes and forms.
void CountDefinedUserData(ModelData& model);
// .wat: an empty file has no entries; nullopt when the file is shorter than its header promises.
std::optional<WatermarkFile> ParseWatermarkFile(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> SerializeWatermarkFile(const WatermarkFile& file);

// Watermark entry fields.
namespace wm {
constexpr std::size_t Index = 0;
constexpr std::size_t Kind = 6;
constexpr std::size_t Position = 90;
constexpr std::size_t On = 92;
constexpr std::size_t Rect = 94;
constexpr std::size_t Size = 266;
constexpr std::size_t Colour = 276;
constexpr std::size_t Density = 280;
constexpr std::size_t PicturePath = 282;
constexpr std::size_t PicturePathSize = 268;
constexpr std::size_t SecondPath = 550;
}  // namespace wm

}  // namespace propkit

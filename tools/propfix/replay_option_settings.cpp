/*
 * Applies settings in order to a DevMode built from the caller's bytes and copies the result back
 * after the last one is accepted. Option names can be turned into ids first with ReplayOptionId,
 * whose ids all have a case in the switch. The first unknown id or unfit value stops the work with
 * a reason in error.
 */
#include "replay_option_settings.h"

#include "devmode.h"

namespace propfix {
namespace {

using propkit::DevMode;
namespace dm = propkit::dm;

// The layout code whose layout count (replay option 3) is `layout`.
bool LayoutCode(std::int32_t layout, int& code) {
  // Both spellings of a plain sheet share code 1; the comma expression stores the code and returns
  // true.
  if (layout == 0 || layout == 1) return code = 1, true;
  // Powers of two from 2 to 256 become codes 2 to 9: 2 gives 2, 4 gives 3 and 256 gives 9.
  for (int k = 2; k <= 9; ++k)
    if (layout == (1 << (k - 1))) return code = k, true;
  // Poster layouts become negative codes: -4 is 2 x 2 and gives -1, -256 is 16 x 16 and gives -15.
  // Values such as 3 or -5 match neither loop and are refused.
  for (int side = 2; side <= 16; ++side)
    if (layout == -(side * side)) return code = 1 - side, true;
  return false;
}

bool Flag(std::int32_t value) { return value == 0 || value == 1; }

}  // namespace

bool ApplyReplayOptions(DevModeBytes& bytes, std::span<const ReplayOptionSetting> settings, std::string& error) {
  DevMode d(bytes);
  for (const ReplayOptionSetting& s : settings) {
    const std::int32_t v = s.value;
    bool fits = true;
    switch (s.id) {
      case 3: {
        int code = 0;
        fits = LayoutCode(v, code);
        if (fits) d.set16(dm::LayoutCode, code);
        break;
      }
      case 4:
        // Any value fits here because it is a bit mask; -1 marks all 32 bits.
        d.set32(dm::PosterMask, static_cast<std::uint32_t>(v));
        break;
      case 5:
        // The assignment inside the condition both guards the write and leaves the verdict in fits
        // for the shared check after the switch.
        if ((fits = Flag(v))) d.setBit16(dm::Switches, 8, v);
        break;
      case 7:
        if ((fits = v >= 1 && v <= 9999)) d.set16(dm::Copies, v);
        break;
      case 8:
        if ((fits = Flag(v))) d.set16(dm::Collate, v);
        break;
      case 9:
        if ((fits = Flag(v))) d.set16(dm::SourceSwitch, v);
        break;
      case 10:
        if ((fits = Flag(v))) d.setBit16(dm::Switches464, 1, v);
        break;
      case 11:
        if ((fits = Flag(v))) d.setBit16(dm::Switches464, 2, v);
        break;
      case 14:
        if ((fits = Flag(v))) d.set16(dm::WatermarkOn, v);
        break;
      case 15:
        // The upper limit keeps the index non-negative when the field is read back as a signed
        // 16-bit word.
        if ((fits = v >= 0 && v <= 0x7FFF)) d.set16(dm::WatermarkIndex, v);
        break;
      case 16:
        if ((fits = Flag(v))) d.setBit16(dm::SourceBits, 0, v);
        break;
      case 17:
        // The library reads 3 for a turned sheet, and flips bit 0 when mirrored.
        if ((fits = v >= 0 && v <= 3)) {
          // The turn covers codes 2 and 3, the mirror codes 1 and 2. Code 2 sets both: the turn
          // reads as 3 and the mirror flips its bit 0.
          d.setBit16(dm::Turned180, 0, v >= 2);
          std::uint16_t dots = d.u16(dm::DotOptions);
          const bool mirrored = v == 1 || v == 2;
          // Only bit 3 changes; the other bits in this word are kept.
          dots = mirrored ? static_cast<std::uint16_t>(dots | 8u) : static_cast<std::uint16_t>(dots & ~8u);
          d.set16(dm::DotOptions, dots);
        }
        break;
      default:
        error = "replay option " + std::to_string(s.id) + " cannot be set in a device mode";
        return false;
    }
    if (!fits) {
      error = "replay option " + std::to_string(s.id) + " cannot take the value " + std::to_string(v);
      return false;
    }
  }
  std::memcpy(bytes.data(), d.data(), bytes.size());
  return true;
}

int ReplayOptionId(std::string_view name) {
  static constexpr std::pair<std::string_view, int> kNames[] = {
      {"layout", 3},    {"deselected", 4}, {"page-files", 5}, {"copies", 7},     {"collate", 8},
      {"reverse", 9},   {"progress", 10},  {"preview", 11},   {"watermark", 14}, {"watermark-entry", 15},
      {"copy-document", 16}, {"mirror", 17},
  };
  for (const auto& [text, id] : kNames)
    if (text == name) return id;
  // Passing -1 on to ApplyReplayOptions is harmless to the fields: it reaches the default case and
  // is refused.
  return -1;
}

}  // namespace propfix

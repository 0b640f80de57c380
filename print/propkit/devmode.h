// The driver device mode: 148 public bytes and 346 private bytes, kept as
// bytes and read or written field by field at fixed little-endian offsets.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "platform/byte_order.h"
#include "platform/win_types.h"

namespace propkit {

// The two parts add up to the whole, 148 + 346 = 494. DevMode is a plain byte array of this size,
// so a field's offset plus its width must stay within 494.
constexpr std::size_t kDevModeSize = 494;
constexpr std::size_t kPublicSize = 148;
constexpr std::size_t kPrivateSize = 346;

// Public fields.
namespace dm {
// The public offsets follow the Windows DEVMODEA layout with one byte per character, so a name
// field takes 32 bytes: FormName at 70 is followed by LogPixels at 102.
constexpr std::size_t DeviceName = 0;
constexpr std::size_t SpecVersion = 32;
constexpr std::size_t DriverVersion = 34;
constexpr std::size_t Size = 36;
constexpr std::size_t DriverExtra = 38;
constexpr std::size_t Fields = 40;
constexpr std::size_t Orientation = 44;
constexpr std::size_t PaperSize = 46;
constexpr std::size_t PaperLength = 48;
constexpr std::size_t PaperWidth = 50;
constexpr std::size_t Scale = 52;
constexpr std::size_t Copies = 54;
constexpr std::size_t DefaultSource = 56;
constexpr std::size_t PrintQuality = 58;
constexpr std::size_t Color = 60;
constexpr std::size_t Duplex = 62;
constexpr std::size_t YResolution = 64;
constexpr std::size_t TTOption = 66;
constexpr std::size_t Collate = 68;
constexpr std::size_t FormName = 70;
constexpr std::size_t LogPixels = 102;
constexpr std::size_t BitsPerPel = 104;  // display fields up to 124
constexpr std::size_t ICMMethod = 124;
constexpr std::size_t ICMIntent = 128;
constexpr std::size_t MediaType = 132;
constexpr std::size_t DitherType = 136;

// Private fields.
constexpr std::size_t Dll16Name = 148;
constexpr std::size_t Dll32Name = 180;
constexpr std::size_t DriverName = 212;
constexpr std::size_t PrivateVersion = 244;
constexpr std::size_t LayoutCode = 246;
constexpr std::size_t MultiPageOptions = 248;
constexpr std::size_t PosterMask = 250;
constexpr std::size_t PosterOptions = 254;
constexpr std::size_t SourceSwitch = 258;
constexpr std::size_t Turned180 = 260;
constexpr std::size_t Centring = 262;
constexpr std::size_t Scaling = 264;
constexpr std::size_t ScalePercent = 266;
constexpr std::size_t UserUnit = 268;
// This private pair accompanies the public PrintQuality and YResolution. MergeDevMode copies it
// back over the public pair after taking a request's private bytes, so the two must be kept in
// step.
constexpr std::size_t XResolution = 270;
constexpr std::size_t YRes = 272;
constexpr std::size_t OutputPaper = 274;
constexpr std::size_t ScaledHeight = 276;
constexpr std::size_t ScaledWidth = 280;
constexpr std::size_t ScaledXRes = 284;
constexpr std::size_t ScaledYRes = 286;
constexpr std::size_t OutWidth = 288;
constexpr std::size_t OutHeight = 292;
constexpr std::size_t OutMargins = 296;  // left, top, right, bottom
constexpr std::size_t DocWidth = 312;
constexpr std::size_t DocHeight = 316;
constexpr std::size_t DocMargins = 320;
constexpr std::size_t Kept336 = 336;
constexpr std::size_t WatermarkIndex = 344;
constexpr std::size_t WatermarkPosition = 346;
constexpr std::size_t WatermarkOn = 348;
constexpr std::size_t WatermarkSize = 350;
constexpr std::size_t WatermarkRect = 352;
constexpr std::size_t WatermarkAspect = 368;
constexpr std::size_t PaperIndex = 370;
constexpr std::size_t SourceIndex = 372;
constexpr std::size_t ModeOrigin = 374;
// The record spans bytes 376 to 461, and the constants from ModeValue2 to DotOptionsLow lie inside
// it: ResolutionIndex is record byte 8, MediaIndex byte 10, ColourKey byte 14. Copying a mode
// record here therefore replaces all of those fields at once. The first word also serves as the
// mode's index in the model's table.
constexpr std::size_t ModeRecord = 376;  // 86 bytes
constexpr std::size_t ModeValue2 = 378;  // mode record +2
constexpr std::size_t ModeQuality = 380;  // mode record +4
constexpr std::size_t ResolutionIndex = 384;
constexpr std::size_t MediaIndex = 386;
constexpr std::size_t FactorCode = 388;
constexpr std::size_t ColourKey = 390;
constexpr std::size_t DotKind = 392;
constexpr std::size_t DotKindLimit = 394;
constexpr std::size_t HalftoneCode = 396;
constexpr std::size_t AdjustMode = 398;
constexpr std::size_t AdjustVariant = 400;
constexpr std::size_t PhotoParams = 402;
constexpr std::size_t GammaValue = 404;
constexpr std::size_t AdjustValues = 426;
constexpr std::size_t DotOptions = 438;
constexpr std::size_t DotOptionsLow = 440;
constexpr std::size_t Switches = 462;
constexpr std::size_t Switches464 = 464;
constexpr std::size_t SourceBits = 466;
constexpr std::size_t ModelDefault468 = 468;
constexpr std::size_t UserWidth = 470;
constexpr std::size_t UserLength = 472;
constexpr std::size_t Changed = 474;
constexpr std::size_t ModelReference = 476;
}  // namespace dm

constexpr std::size_t kModeRecordSize = 86;
// Stored in the ModeRecord word instead of a table index when the mode was built from a resolution
// or handed in by a caller. It must not be used as an index without a range check.
constexpr WORD kModeFromResolution = 1000;

class DevMode {
 public:
  DevMode() { bytes_.fill(0); }
  // Shorter input leaves the remaining bytes zero and longer input is cut at 494, so a span of any
  // length gives a fully initialised object.
  explicit DevMode(std::span<const std::uint8_t> bytes) {
    bytes_.fill(0);
    std::memcpy(bytes_.data(), bytes.data(), bytes.size() < kDevModeSize ? bytes.size() : kDevModeSize);
  }

  // The offset is not checked in these accessors: a 16-bit access needs at <= 492 and a 32-bit
  // access at <= 490.
  std::int16_t i16(std::size_t at) const { return static_cast<std::int16_t>(platform::load_le16(&bytes_[at])); }
  std::uint16_t u16(std::size_t at) const { return platform::load_le16(&bytes_[at]); }
  std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(platform::load_le32(&bytes_[at])); }
  std::uint32_t u32(std::size_t at) const { return platform::load_le32(&bytes_[at]); }
  std::uint8_t u8(std::size_t at) const { return bytes_[at]; }
  // Keeps the low 16 bits. A stored -1 reads back through i16 as -1, but 40000 reads back as
  // -25536.
  void set16(std::size_t at, int v) { platform::store_le16(&bytes_[at], static_cast<std::uint16_t>(v)); }
  void set32(std::size_t at, std::int64_t v) { platform::store_le32(&bytes_[at], static_cast<std::uint32_t>(v)); }
  void set8(std::size_t at, int v) { bytes_[at] = static_cast<std::uint8_t>(v); }
  // Bits count from 0 at the low end, and the other 15 bits of the word survive the change.
  void setBit16(std::size_t at, unsigned bit, bool on) {
    std::uint16_t v = u16(at);
    v = on ? static_cast<std::uint16_t>(v | (1u << bit)) : static_cast<std::uint16_t>(v & ~(1u << bit));
    set16(at, v);
  }
  bool bit16(std::size_t at, unsigned bit) const { return (u16(at) >> bit) & 1u; }

  // A NUL-terminated text field of `size` bytes (the text stops at the field's end).
  std::string text(std::size_t at, std::size_t size) const {
    std::size_t n = 0;
    while (n < size && bytes_[at + n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(&bytes_[at]), n);
  }
  // Writes text cut to size - 1 characters and NUL-padded.
  void setText(std::size_t at, std::size_t size, std::string_view value) {
    // A 31-character text fits a 32-byte field whole, while one of 40 is cut to 31. The size must
    // be at least 1, because size - 1 would wrap around at 0.
    std::size_t n = value.size() < size ? value.size() : size - 1;
    std::memcpy(&bytes_[at], value.data(), n);
    // Clearing the whole tail also matters for operator==, which compares every byte, including
    // those after the NUL.
    std::memset(&bytes_[at + n], 0, size - n);
  }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::span<const std::uint8_t> span() const { return bytes_; }
  // The view points into bytes_, so it is valid only while this object lives, and writing through
  // it changes the device mode directly. The sum at + size must not pass 494.
  std::span<std::uint8_t> span(std::size_t at, std::size_t size) { return {bytes_.data() + at, size}; }
  std::span<const std::uint8_t> span(std::size_t at, std::size_t size) const { return {bytes_.data() + at, size}; }
  bool operator==(const DevMode& other) const { return bytes_ == other.bytes_; }

  // Convenience readers of the public part.
  std::string deviceName() const { return text(dm::DeviceName, 32); }
  std::string driverName() const { return text(dm::DriverName, 32); }
  int orientation() const { return i16(dm::Orientation); }
  int paperSize() const { return i16(dm::PaperSize); }
  int defaultSource() const { return i16(dm::DefaultSource); }
  int color() const { return i16(dm::Color); }
  int layoutCode() const { return i16(dm::LayoutCode); }
  bool turned180() const { return bit16(dm::Turned180, 0); }
  // SelectModeForKey sets or clears this bit from word 12 of the selected ink.
  bool mirrored() const { return (u8(dm::DotOptions) >> 3) & 1u; }
  int xres() const { return i16(dm::XResolution); }
  int yres() const { return i16(dm::YRes); }

 private:
  std::array<std::uint8_t, kDevModeSize> bytes_;
};

// 1/360 inch <-> 0.1 mm, rounded to nearest.
inline std::int32_t InchToMm(std::int64_t v) { return static_cast<std::int32_t>((v * 254 + 180) / 360); }
inline std::int32_t MmToInch(std::int64_t v) { return static_cast<std::int32_t>((v * 360 + 127) / 254); }
// A user size in its unit (1 = 0.1 mm, else 0.01 inch) to 1/360 inch.
inline std::int32_t UserToInch(std::int64_t v, int unit) {
  // A width of 8.50 inches arrives as 850 in unit 2 and becomes (306000 + 50) / 100 = 3060.
  return unit == 1 ? static_cast<std::int32_t>((v * 360 + 127) / 254) : static_cast<std::int32_t>((v * 360 + 50) / 100);
}

}  // namespace propkit

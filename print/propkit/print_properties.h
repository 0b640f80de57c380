// The print-properties handle: a movable memory block holding the device mode,
// the catalogue handle it owns and the automatic-rotation result.
#pragma once

#include <optional>
#include <span>

#include "devmode.h"
#include "platform/memory.h"

namespace propkit {

struct PrintPropsBlock {
  std::uint8_t devmode[kDevModeSize];
  void* catalogue;
  DWORD rotated;
};

// Locks a handle for one call and unlocks it on scope exit.
class LockedProps {
 public:
  explicit LockedProps(HGLOBAL handle);
  ~LockedProps();
  LockedProps(const LockedProps&) = delete;
  LockedProps& operator=(const LockedProps&) = delete;
  explicit operator bool() const { return block_ != nullptr; }
  PrintPropsBlock& block() { return *block_; }
  DevMode devmode() const { return DevMode({block_->devmode, kDevModeSize}); }
  void store(const DevMode& d) { std::memcpy(block_->devmode, d.data(), kDevModeSize); }

 private:
  HGLOBAL handle_;
  PrintPropsBlock* block_;
};

// The header of a print-properties file; nullopt unless it is one of ours.
struct PropsFileHeader {
  std::uint16_t record_offset;
};
std::optional<PropsFileHeader> ParsePropsHeader(std::span<const std::uint8_t> header);
constexpr std::size_t kPropsHeaderSize = 12;
constexpr std::uint16_t kPropsMagic = 0x514E;
constexpr std::uint16_t kPropsVersion = 0x0300;

// Builds a handle around a device mode (the file's record): opens its
// catalogue and runs the automatic rotation; nullptr when memory fails.
HGLOBAL MakePrintProperties(const DevMode& devmode);
// Compares two device modes as IsSameProperty does.
bool SameProperties(const DevMode& a, const DevMode& b);

}  // namespace propkit

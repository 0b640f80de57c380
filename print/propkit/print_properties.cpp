/*
 * Builds, copies, compares and frees the memory block behind a print-properties handle.
 * CreatePrintProperties checks a file's header, reads the device mode it points to and passes that
 * to MakePrintProperties, which opens the catalogue, runs the rotation and stores what the
 * rotation gives back. Later calls therefore see the device mode after rotation, not the file's
 * own record. ReleasePrintProperties must come last, because it closes the catalogue and frees the
 * block.
 */
#include "print_properties.h"

#include <cstring>

#include "model_loader.h"
#include "page_layout.h"
#include "propkit.h"
#include "services.h"

namespace propkit {

// block_ stays null for a null handle, for a block smaller than PrintPropsBlock and when
// GlobalLock fails, so callers must test the object before using block(), devmode() or store().
LockedProps::LockedProps(HGLOBAL handle) : handle_(handle), block_(nullptr) {
  if (handle && GlobalSize(handle) >= sizeof(PrintPropsBlock))
    block_ = static_cast<PrintPropsBlock*>(GlobalLock(handle));
}

LockedProps::~LockedProps() {
  if (block_) GlobalUnlock(handle_);
}

std::optional<PropsFileHeader> ParsePropsHeader(std::span<const std::uint8_t> header) {
  if (header.size() < kPropsHeaderSize) return std::nullopt;
  // The words at bytes 4 and 6 must both hold the version. The record offset at byte 2 is passed
  // on unchecked; CreatePrintProperties rejects a record that comes back short.
  if (platform::load_le16(&header[0]) != kPropsMagic || platform::load_le16(&header[4]) != kPropsVersion ||
      platform::load_le16(&header[6]) != kPropsVersion)
    return std::nullopt;
  return PropsFileHeader{platform::load_le16(&header[2])};
}

HGLOBAL MakePrintProperties(const DevMode& source) {
  HGLOBAL handle = GlobalAlloc(GHND, sizeof(PrintPropsBlock));
  if (!handle) return nullptr;
  LockedProps props(handle);
  if (!props) {
    GlobalFree(handle);
    return nullptr;
  }
  DevMode devmode = source;
  devmode.set32(dm::ModelReference, 0);  // never a reference in this process
  Services& services = CurrentServices();
  // The catalogue has to be open before the rotation, which takes it as an argument.
  props.block().catalogue = services.OpenCatalogue(devmode.deviceName(), devmode.driverName());
  props.block().rotated = 0;
  DevMode rotated;
  props.block().rotated = DoAutoRotate(services, props.block().catalogue, rotated, devmode);
  props.store(rotated);
  return handle;
}

bool SameProperties(const DevMode& a, const DevMode& b) {
  if (a.deviceName() != b.deviceName()) return false;
  static constexpr std::size_t kPublicWords[] = {dm::SpecVersion, dm::DriverVersion, dm::Size,         dm::DriverExtra,
                                                 dm::Orientation, dm::PaperSize,     dm::PaperLength,  dm::PaperWidth,
                                                 dm::DefaultSource, dm::PrintQuality, dm::Color,        dm::YResolution};
  if (a.u32(dm::Fields) != b.u32(dm::Fields)) return false;
  for (std::size_t at : kPublicWords)
    if (a.u16(at) != b.u16(at)) return false;
  for (std::size_t at : {dm::ICMMethod, dm::ICMIntent, dm::MediaType})
    if (a.u32(at) != b.u32(at)) return false;
  for (std::size_t at : {dm::Dll16Name, dm::Dll32Name, dm::DriverName})
    if (a.text(at, 32) != b.text(at, 32)) return false;
  // Private fields compared byte for byte; the watermark switch and rectangle,
  // the paper, source and mode selections and the mode copy are left out.
  static constexpr std::pair<std::size_t, std::size_t> kRanges[] = {
      {244, 6}, {250, 8}, {258, 12}, {270, 4}, {274, 2}, {284, 52}, {336, 8}, {344, 2}, {374, 2},
      {462, 4}, {468, 2}, {466, 2},  {470, 4}};
  // Each pair is a byte offset and a length: {284, 52} covers bytes 284 to 335, and the next range
  // starts at 336.
  for (auto [at, n] : kRanges)
    if (std::memcmp(a.data() + at, b.data() + at, n) != 0) return false;
  return true;
}

}  // namespace propkit

using namespace propkit;

extern "C" {

HGLOBAL CreatePrintProperties(LPCSTR path) {
  if (!path) return nullptr;
  Services& services = CurrentServices();
  auto header = services.ReadFilePart(path, 0, kPropsHeaderSize);
  if (!header) return nullptr;
  auto parsed = ParsePropsHeader(*header);
  if (!parsed) return nullptr;
  auto record = services.ReadFilePart(path, parsed->record_offset, kDevModeSize);
  if (!record || record->size() < kDevModeSize) return nullptr;  // a short file is not a device mode
  return MakePrintProperties(DevMode(*record));
}

HGLOBAL CopyPrintProperties(HGLOBAL handle) {
  LockedProps source(handle);
  if (!source) return nullptr;
  HGLOBAL copy = GlobalAlloc(GHND, sizeof(PrintPropsBlock));
  if (!copy) return nullptr;
  LockedProps target(copy);
  DevMode devmode = source.devmode();
  devmode.set32(dm::ModelReference, 0);
  target.store(devmode);
  // The copy opens its own catalogue, since releasing a handle closes the one in its block. The
  // rotation is not run again: the source's device mode was stored after it, so only the result is
  // carried over.
  target.block().catalogue = CurrentServices().OpenCatalogue(devmode.deviceName(), devmode.driverName());
  target.block().rotated = source.block().rotated;
  return copy;
}

BOOL ReleasePrintProperties(HGLOBAL handle) {
  {
    // The inner scope ends this lock before GlobalFree runs.
    LockedProps props(handle);
    if (!props) return 0;
    if (props.block().catalogue) CurrentServices().CloseCatalogue(props.block().catalogue);
    // Cleared so that a second release, after GlobalFree has failed, does not close the catalogue
    // twice.
    props.block().catalogue = nullptr;
  }
  return GlobalFree(handle) == nullptr ? 1 : 0;
}

BOOL IsSameProperty(HGLOBAL a, HGLOBAL b, int) {
  LockedProps pa(a), pb(b);
  if (!pa || !pb) return 0;
  return SameProperties(pa.devmode(), pb.devmode()) ? 1 : 0;
}

int Get_DevModeProperty(HGLOBAL handle, LPVOID out) {
  if (out) {
    LockedProps props(handle);
    if (props) std::memcpy(out, props.block().devmode, kDevModeSize);
  }
  // A null out or an unusable handle gives the same size, so the result does not tell whether
  // anything was copied.
  return static_cast<int>(kDevModeSize);
}

int DoAutoRotate(LPVOID target, LPVOID source) {
  if (!target || !source) return 0;
  DevMode t, s({static_cast<const std::uint8_t*>(source), kDevModeSize});
  const int result = propkit::DoAutoRotate(CurrentServices(), nullptr, t, s);
  // Written only after the rotation has finished, and also when the result is 0.
  std::memcpy(target, t.data(), kDevModeSize);
  return result;
}

}  // extern "C"

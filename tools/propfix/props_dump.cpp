/*
 * Builds the dump in two passes over one handle: first the device mode is copied out and its
 * fields are read from that copy, then the replay options are asked for one by one. A failed copy
 * ends the dump with a single message, while a refused option only gets the value -1. The handle
 * is not released here; that stays with the caller.
 */
#include "props_dump.h"

#include <cstdio>
#include <vector>

#include "devmode.h"
#include "platform/byte_order.h"
#include "propkit.h"

namespace propfix {
namespace {

void Line(std::string& out, const char* name, const std::string& value) {
  out += name;
  out += ' ';
  out += value;
  out += '\n';
}

std::string Number(long long v) { return std::to_string(v); }

// Values are little-endian and signed, so FF FF FF FF prints as -1. The caller must provide 4 *
// count readable bytes; a count of zero gives an empty string.
std::string Dwords(const std::uint8_t* p, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    if (i) s += ' ';
    s += Number(static_cast<std::int32_t>(platform::load_le32(p + 4 * i)));
  }
  return s;
}

}  // namespace

std::string DumpPrintProperties(HGLOBAL handle) {
  using namespace propkit;
  std::string out;
  std::uint8_t bytes[494];
  // Only a full 494-byte copy is accepted, since the array is not initialised and the fields below
  // are read from all over it.
  if (Get_DevModeProperty(handle, bytes) != 494) return "no device mode\n";
  const DevMode d({bytes, 494});
  Line(out, "device", d.deviceName());
  Line(out, "driver", d.driverName());
  const std::pair<const char*, std::size_t> words[] = {
      {"orientation", dm::Orientation}, {"paper", dm::PaperSize},        {"paper-length", dm::PaperLength},
      {"paper-width", dm::PaperWidth},  {"copies", dm::Copies},          {"source", dm::DefaultSource},
      {"quality", dm::PrintQuality},    {"y-resolution", dm::YResolution}, {"color", dm::Color},
      {"collate", dm::Collate},         {"layout", dm::LayoutCode},      {"paper-index", dm::PaperIndex},
      {"source-index", dm::SourceIndex}, {"mode-origin", dm::ModeOrigin}, {"mode-index", dm::ModeRecord},
      {"resolution-index", dm::ResolutionIndex}, {"output-paper", dm::OutputPaper}, {"scale", dm::ScalePercent},
      {"watermark", dm::WatermarkOn},   {"watermark-index", dm::WatermarkIndex}};
  for (auto [name, at] : words) Line(out, name, Number(d.i16(at)));
  Line(out, "output-paper-px", Dwords(bytes + dm::OutWidth, 2));
  Line(out, "output-margins-px", Dwords(bytes + dm::OutMargins, 4));
  Line(out, "document-px", Dwords(bytes + dm::DocWidth, 2));
  Line(out, "document-margins-px", Dwords(bytes + dm::DocMargins, 4));

  std::vector<std::uint8_t> buffer(4096);
  for (int id = 0; id <= 24; ++id) {
    for (int variant : {1, 2}) {
      // Options 2 and 14 are asked for a second time with variant 2 and then appear as
      // "option-2/2" and "option-14/2".
      if (variant == 2 && id != 2 && id != 14) continue;
      // Clearing keeps an earlier option's bytes out of this one's output and puts zeros after a
      // short text.
      std::fill(buffer.begin(), buffer.end(), 0);
      const int size = Get_ReplayOption(handle, id, variant, buffer.data(), static_cast<int>(buffer.size()));
      char name[32];
      std::snprintf(name, sizeof name, variant == 2 ? "option-%d/2" : "option-%d", id);
      if (size < 0) {
        Line(out, name, "-1");
      } else if (id == 18 || id == 20 || id == 21) {
        Line(out, name, reinterpret_cast<const char*>(buffer.data()));
      } else if (id == 15) {
        // This answer is a dword followed by a signed word at offset 4, which a plain dword dump
        // would lose or merge with the bytes after it.
        Line(out, name, "on " + Number(platform::load_le32(buffer.data())) + " index " +
                            Number(static_cast<std::int16_t>(platform::load_le16(buffer.data() + 4))));
      } else {
        // The size is capped at the buffer so the dump cannot read past it, and a tail shorter
        // than four bytes is dropped: 10 bytes print two values.
        const int count = std::min(std::abs(size), static_cast<int>(buffer.size())) / 4;
        Line(out, name, Dwords(buffer.data(), count));
      }
    }
  }
  return out;
}

}  // namespace propfix

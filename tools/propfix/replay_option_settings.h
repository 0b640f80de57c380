// Replay options written into a device mode: each option id the job queue
// reads is turned into the device-mode fields the print-properties library
// reads it from, so a print-properties file answers the value asked for.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "propfix.h"

namespace propfix {

struct ReplayOptionSetting {
  int id;
  std::int32_t value;
};

// Options that can be set:
//   3  layout: 0 or 1 a plain sheet, 2^k pages per sheet (up to 256), or
//      -(n*n) for n x n poster tiles (n from 2 to 16);
//   4  the poster tiles left out: a mask, bit j for tile j (the tile's
//      "selected" word in the layout table reads 0);
//   5  page-file copies, 7 copies (1 to 9999), 8 collate, 9 reverse order,
//   10 publish progress, 11 preview, 14 watermark on, 16 copy-document mode
//      (each 0 or 1 except copies);
//   15 the watermark data file's entry the sheet uses;
//   17 mirror code 0 to 3 (1 mirrored, 3 turned, 2 both).
// Option 19 (the spool estimate) follows from the sheet's paper and resolution.
// False with the reason for an unknown id or a value the device mode cannot hold.
bool ApplyReplayOptions(DevModeBytes& devmode, std::span<const ReplayOptionSetting> settings, std::string& error);

// The option id of a name ("layout", "deselected", "page-files", "copies",
// "collate", "reverse", "progress", "preview", "watermark", "watermark-entry",
// "copy-document", "mirror"); -1 for others.
int ReplayOptionId(std::string_view name);

}  // namespace propfix

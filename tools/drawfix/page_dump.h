// A listing of a recorded page as the replay engine's element store serves
// it: per record its type, bounds, element kind, sizes and a checksum of the
// bytes the element decoded; with a draw-object file, the pens and brushes the
// page names. Part of the command only: the library stays free of the engine.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace drawfix {

// Paths are Windows paths in the machine root. Returns false with the
// engine's message (and its status) in `error`; lines already listed stay.
bool DumpPage(const std::string& page, const std::optional<std::string>& objects, std::FILE* out, std::string& error);

}  // namespace drawfix

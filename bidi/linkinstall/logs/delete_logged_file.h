// Removal by log: deletes the files an install log lists.
#pragma once

#include <optional>
#include <string>

#include "logs/install_log_reader.h"

namespace linkinstall {

class SetupLog;
struct SetupState;

// 0 every listed file deleted or skipped; 1 some file is deleted at the next
// restart; 2 some deletion failed or was refused (2 wins over 1). Only files
// in the log's folder or the system folder are deleted; on NT 4.0 and later a
// log that users other than administrators may change deletes nothing.
int DeleteLoggedFile(const InstallLogReader& reader, const std::string& subLog, SetupLog& log, SetupState& state,
                     int osCode);

// TRUE when the sub log lists the file in its folder's section, or, for a
// file beside the main log, in its "Setup" section.
BOOL IsInSubLog(const InstallLogReader& reader, const std::string& path, const std::string& subLog);

// The path with "." and ".." resolved, "/" as "\" and names without their
// trailing dots and spaces, as the file system reads it; none for a path
// without a drive and root, or one that climbs above its root.
std::optional<std::string> CanonicalPath(const std::string& path);

}  // namespace linkinstall

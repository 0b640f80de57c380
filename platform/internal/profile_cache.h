// Parsed profile documents kept per process, so that a read costs one stat
// of the file instead of reading and parsing it again. An entry is keyed by
// the host path and serves a read only while the file's identity (device,
// inode, size, modification and change times to the nanosecond) is the one it
// was read with, and only once the file had stopped changing when it was read:
// a change made in the same tick of the file system's clock as the read could
// leave every time as it was, so such an entry is checked against the file's
// bytes on the next read instead (which is cheap: no parsing when they are
// the same). A change by any process, in place or by renaming a new copy over
// the file, is therefore seen by the next read.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/profile_document.h"

namespace platform::internal {

// The document a profile file holds now; an empty one when it cannot be read
// (missing included, and a file of more than 16 MB, far beyond any profile). `found` (when given) tells whether a file was there.
std::shared_ptr<const ProfileDocument> LoadProfileDocument(const std::filesystem::path& host, bool* found = nullptr);

// The bytes a file (of any format) holds now, kept in the same way: while
// the file is unchanged a call costs one stat and returns the same object, so
// a caller may keep what it derived from the bytes by that object's address.
// Null when it is not a regular file that can be read (of 16 MB at most).
std::shared_ptr<const std::string> LoadKeptFile(const std::filesystem::path& host);

// After a write through the profile service: the file now holds `bytes`,
// parsed as `document`.
void RememberProfileDocument(const std::filesystem::path& host, std::string bytes, ProfileDocument document);
// After a failed write: whatever was remembered of the file is dropped.
void ForgetProfileDocument(const std::filesystem::path& host);

// The whole file, or nullopt when it is not a regular file that can be read
// (of 16 MB at most).
std::optional<std::string> ReadWholeFile(const std::filesystem::path& host);

}  // namespace platform::internal

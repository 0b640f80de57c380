// Which file a path names now, as a text that a file made later in its place
// never shares.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The identity of a file or folder as it is now, links followed:
// "device:inode:birth time" where the file system gives the birth time, else
// "device:inode"; nullopt where the path names nothing. A file made after a
// removed one may get its inode again, never its birth time.
std::optional<std::string> FileIdentity(const std::filesystem::path& path);

}  // namespace platform

// Which file a path names now, as a text that a file made later in its place
// never shares.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The identity of a file or folder as it is now, links followed:
// "device:inode:birth time" where the file system gives the birth time, else
// "device:inode"; nullopt where the path names nothing. A file made after a
// removed one may get its inode again, never its birth time.
std::optional<std::string> FileIdentity(const std::filesystem::path& path);

// FileIdentity in its parts, with what else tells a later file in a freed
// inode apart where the file system gives no birth time: the generation
// number the file system gave the inode when this file was made in it (ext2,
// ext3 and ext4 number each new use of an inode).
struct FileIdentityParts {
  std::string device_and_inode;  // "device:inode"
  std::string birth_time;        // "seconds.nanoseconds"; empty where the file system gives none
  // Read only for a regular file without a birth time; nullopt where the file
  // system numbers no inode's uses (or gives 0, as one that numbers none would).
  std::optional<std::uint32_t> generation;
};
std::optional<FileIdentityParts> ReadFileIdentityParts(const std::filesystem::path& path);

}  // namespace platform

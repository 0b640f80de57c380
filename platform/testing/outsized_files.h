// Files no reader should take whole, made without writing their bytes: one
// that never ends and ones larger than a bound, for the tables of file kinds
// that each reader's tests run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace platform::testing {

// A file of 2 GB, far beyond any bound a reader of named files has.
inline constexpr std::uint64_t kHugeFileBytes = std::uint64_t{2} << 30;

// Makes `host` a link to /dev/zero: a file that never ends.
void MakeEndlessFile(const std::filesystem::path& host);

// Makes `host` a sparse file of `size` bytes that starts with `head` (zeros
// after it): only the head is written.
void MakeSparseFile(const std::filesystem::path& host, std::uint64_t size, std::string_view head = {});

}  // namespace platform::testing

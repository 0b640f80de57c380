#include "platform/testing/outsized_files.h"

#include <fstream>

namespace platform::testing {

void MakeEndlessFile(const std::filesystem::path& host) {
  std::filesystem::remove(host);
  std::filesystem::create_symlink("/dev/zero", host);
}

void MakeSparseFile(const std::filesystem::path& host, std::uint64_t size, std::string_view head) {
  std::filesystem::remove(host);
  std::ofstream(host, std::ios::binary).write(head.data(), static_cast<std::streamsize>(head.size()));
  std::filesystem::resize_file(host, size);
}

}  // namespace platform::testing

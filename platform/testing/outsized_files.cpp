/*
 * Makes files that seem endless or huge while storing almost nothing.
 */
#include "platform/testing/outsized_files.h"

#include <fstream>
#include <stdexcept>

#include "platform/testing/not_a_file.h"

namespace platform::testing {

void MakeEndlessFile(const std::filesystem::path& host) {
  if (!PutNotAFile(host, NotAFile::kLinkToZero)) throw std::runtime_error("cannot link " + host.string() + " to /dev/zero");
}

void MakeSparseFile(const std::filesystem::path& host, std::uint64_t size, std::string_view head) {
  // Removes a link itself, so the write below cannot go through to its target.
  std::filesystem::remove(host);
  std::ofstream(host, std::ios::binary).write(head.data(), static_cast<std::streamsize>(head.size()));
  // A size smaller than the head would cut it off.
  std::filesystem::resize_file(host, size);
}

}  // namespace platform::testing

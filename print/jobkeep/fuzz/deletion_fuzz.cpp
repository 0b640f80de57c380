// Replays an arbitrary deferred-deletion list, draw-object header and journal
// in a sandbox spool folder: whatever they name, no file outside the folder
// may be touched.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "journal/journal.h"
#include "platform/file_system.h"
#include "platform/machine_root.h"

namespace {

const char* const kSentinels[] = {"C:\\OUTSIDE.TXT", "C:\\OTHER\\OUTSIDE.TXT", "C:\\OTHER\\~QN00001.SJO"};

void Put(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

// Input: three parts separated by a NUL byte: the list, the draw-object file, the journal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    auto root = std::filesystem::temp_directory_path() / ("jobkeep-deletion-fuzz-" + std::to_string(std::random_device()()));
    platform::SetMachineRoot(root);
    platform::EnsureMachineRootLayout();
    CreateDirectoryA("C:\\SPOOL", nullptr);
    CreateDirectoryA("C:\\OTHER", nullptr);
    return true;
  }();
  (void)ready;
  const auto drive = platform::DriveFolder('c');
  for (const char* sentinel : kSentinels) {
    std::string host = std::string(sentinel + 3);
    for (char& c : host) c = c == '\\' ? '/' : c;
    Put(drive / host, "OE\x0c\0\0\0\0\0\1\0\0\0");
  }
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  for (auto& part : parts) {
    const std::size_t end = input.find('\0');
    part = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  Put(drive / "SPOOL" / "~QN00001.SJA", parts[0]);
  Put(drive / "SPOOL" / "~QN00001.SJO", parts[1]);
  Put(drive / "SPOOL" / "~QN00001.SJH", parts[2]);
  jobkeep::CJournal journal("C:\\SPOOL\\~QN00001.SJH");
  journal.ReplayDeletionList("C:\\SPOOL\\~QN00001.SJA");
  journal.ReplayDeferredDeletions();
  journal.DeleteJobFiles();
  for (const char* sentinel : kSentinels) {
    if (GetFileAttributesA(sentinel) == INVALID_FILE_ATTRIBUTES) std::abort();
  }
  return 0;
}

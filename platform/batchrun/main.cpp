// batchrun: the command processor that CreateProcess starts for a batch
// file. Its one argument is the batch file's Windows path; it reads the file
// whole, then runs it (batch_script.h), so that the batch may delete itself.
#include <string>
#include <vector>

#include "platform/batch_script.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/handle_table.h"

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  if (!platform::PassStartGate()) return 1;  // started suspended and never resumed
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  constexpr DWORD kMaxBatchSize = 1 << 20;
  std::string text;
  std::vector<char> chunk(64 * 1024);
  DWORD read = 0;
  while (ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr) && read > 0) {
    text.append(chunk.data(), read);
    if (text.size() > kMaxBatchSize) {
      CloseHandle(file);
      return 1;
    }
  }
  CloseHandle(file);
  return platform::RunBatch(platform::ParseBatch(text), platform::PlatformBatchActions());
}

// batchrun: the command processor that CreateProcess starts for a batch
// file. Its one argument is the batch file's Windows path; it reads the file
// whole, then runs it (batch_script.h), so that the batch may delete itself.
// A file it cannot run is said on standard error, in words with the Windows
// error number, and ends it with status 1, as a line it does not know does;
// that line is named on standard error with its number and why it stopped.
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/batch_script.h"
#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/handle_table.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/memory.h"

namespace {

constexpr const char* kUsage =
    "usage: batchrun BATCH-FILE\n"
    "  runs a batch file given by its Windows path (C:\\...): labels, goto, del, if exist ... goto, rmdir, rem;\n"
    "  any other line ends it with status 1\n";

// "<words> (error N)" for a Windows error number.
std::string ErrorWords(DWORD code) {
  LPSTR text = nullptr;
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0,
                                      reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string words = text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r')) words.pop_back();
  const std::string number = "error " + std::to_string(code);
  return words.empty() ? number : words + " (" + number + ")";
}

// The text with control bytes and bytes beyond ASCII (the batch file's code
// page is not the terminal's) shown as \xHH, so that a line of the file never
// reaches the terminal raw.
std::string Printable(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
      continue;
    }
    constexpr char kHex[] = "0123456789ABCDEF";
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 15];
  }
  return shown;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "batchrun: %s\n", message.c_str());
  return 1;
}

// Runs the batch file at its Windows path.
int Run(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    return Fail("cannot open the batch file '" + path + "': " + ErrorWords(error) +
                (folder ? ": it is a folder, not a file" : ""));
  }
  constexpr DWORD kMaxBatchSize = 1 << 20;
  std::string text;
  std::vector<char> chunk(64 * 1024);
  DWORD read = 0;
  while (ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr) && read > 0) {
    text.append(chunk.data(), read);
    if (text.size() > kMaxBatchSize) {
      CloseHandle(file);
      return Fail("the batch file '" + path + "' is larger than 1 MB: not run");
    }
  }
  CloseHandle(file);
  platform::BatchStop stop;
  const int code = platform::RunBatch(platform::ParseBatch(text), platform::PlatformBatchActions(), 0, &stop);
  if (code != 0)
    Fail("the batch file '" + path + "' stopped at line " + std::to_string(stop.line) + ": " + Printable(stop.reason));
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  if (!platform::PassStartGate()) return 1;  // started suspended and never resumed
  try {
    const std::string problem = platform::MachineRootProblem(platform::MachineRootUse::kReads);
    if (!problem.empty()) return Fail(problem);
    return Run(argv[1]);
  } catch (const std::bad_alloc&) {
    return Fail("not enough memory");
  }
}

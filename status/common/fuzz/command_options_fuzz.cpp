// Command lines and parameter files come from other programs: scanning any
// text, and reading any file, must stay inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/handle_table.h"
#include "status/common/command_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  status::CmdLine line(text);
  char letter = 0;
  std::string value;
  for (int n = 0; n < 64; ++n) {
    int length = line.ScanOption(n, letter, value);
    if (length < 0) break;
    if (static_cast<std::size_t>(length) != value.size()) std::abort();
    if (value.size() > text.size()) std::abort();
  }
  // The same bytes as a parameter file.
  HANDLE file = CreateFileA("C:\\fuzz.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr);
  CloseHandle(file);
  for (auto form : {status::CmdParamForm::kIcon, status::CmdParamForm::kControl}) {
    status::CmdParam options(form);
    options.parameter_file = "C:\\fuzz.tmp";
    if (options.ReadFile() != 1) std::abort();
  }
  return 0;
}

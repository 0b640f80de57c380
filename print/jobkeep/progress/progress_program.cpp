/*
 * Hands a job over to a separate progress program by way of a small text file.
 * WriteProgressParameterFile makes the file, FindProgressProgram asks a settings library which
 * program to run, and StartProgressProgram runs it with the file's path. A failed write or start
 * removes the file; after a good start it stays, and the caller has to delete it.
 */
#include "progress/progress_program.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "bindings/spool_io_module.h"
#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/processes.h"
#include "platform/sync.h"
#include "platform/ui/ui_types.h"

namespace jobkeep {
namespace {

constexpr int kMaxTemporaryNameTries = 100;
constexpr DWORD kTempPathSize = 261;
// The status-settings block keeps the program's path pointer at byte 12.
constexpr std::size_t kInfoProgramOffset = 12;
constexpr DWORD kMaxInfoBlockBytes = 0x10000;
constexpr std::size_t kMaxProgramPath = 260;

using QnsGetInfoEntry = BOOL (*)(LPCSTR, DWORD, DWORD, LPVOID, DWORD, LPDWORD);

// Opens a fresh "QN" temporary file; INVALID_HANDLE_VALUE when no name could be had.
HANDLE OpenTemporaryParameterFile(const ParameterFileOpener& open, std::string* path) {
  char folder[kTempPathSize] = {};
  DWORD length = GetTempPathA(sizeof folder, folder);
  // 0 is a failure; a length that does not fit is the size needed, and the folder was not filled
  // in.
  if (length == 0 || length >= sizeof folder) return INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < kMaxTemporaryNameTries; ++attempt) {
    char name[MAX_PATH + 1] = {};
    // With 0 as its number, GetTempFileNameA also creates the empty file. The opener's
    // TRUNCATE_EXISTING needs that file to exist, and a failed open has to delete it.
    if (GetTempFileNameA(folder, "QN", 0, name) == 0) return INVALID_HANDLE_VALUE;
    HANDLE file = open(name);
    if (file != INVALID_HANDLE_VALUE) {
      *path = name;
      return file;
    }
    // The name was made for this attempt: leave nothing behind.
    DeleteFileA(name);
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

HANDLE OpenParameterFileForWriting(const char* path) {
  return CreateFileA(path, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_ARCHIVE, nullptr);
}

std::string ProgressParameterText(const std::string& printer, const std::string& output, DWORD spooler_job_id) {
  char id[16];
  // The id is written as a signed number, so 0xFFFFFFFF becomes "-1". The longest text has 11
  // characters and fits.
  std::snprintf(id, sizeof id, "%d", static_cast<int>(spooler_job_id));
  return "/P \"" + printer + "\"\r\n/O \"" + output + "\"\r\n/J \"" + id + "\"\r\n";
}

std::string WriteProgressParameterFile(const std::string& printer, const std::string& output, DWORD spooler_job_id,
                                       const ParameterFileOpener& open) {
  std::string path;
  HANDLE file = OpenTemporaryParameterFile(open, &path);
  if (file == INVALID_HANDLE_VALUE) return {};
  const std::string text = ProgressParameterText(printer, output, spooler_job_id);
  DWORD written = 0;
  BOOL wrote = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  // The file was opened without sharing, so it must be closed before it can be deleted here or
  // read by the progress program.
  CloseHandle(file);
  // A short write counts as a failure, so no cut-off file is handed on.
  if (!wrote || written != text.size()) {
    DeleteFileA(path.c_str());
    return {};
  }
  return path;
}

std::string FindProgressProgram(const std::string& printer) {
  CSpoolIoModule spool;
  DWORD wait = spool.SplWaitForSingleObject();
  // An abandoned mutex is owned by the waiter too and must be released; after any other result
  // there is nothing to release.
  const bool locked = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
  std::string program;
  if (HMODULE library = LoadLibraryA("vigilinfo.dll")) {
    auto get_info = platform::EntryAs<QnsGetInfoEntry>(GetProcAddress(library, "QNS_GetInfo"));
    DWORD needed = 0;
    // This call only asks for the size. Without the entry, needed stays 0 and the test below also
    // keeps the second call from using a null pointer.
    if (get_info != nullptr) get_info(printer.c_str(), 0, 1, nullptr, 0, &needed);
    // The block must reach past the pointer at byte 12, which takes 16 bytes with 4-byte pointers;
    // the upper bound limits what is allocated on the library's word.
    if (needed >= kInfoProgramOffset + sizeof(LPCSTR) && needed <= kMaxInfoBlockBytes) {
      std::vector<BYTE> block(needed);
      if (get_info(printer.c_str(), 0, 1, block.data(), needed, &needed) == 1) {
        LPCSTR path = nullptr;
        std::memcpy(&path, block.data() + kInfoProgramOffset, sizeof path);
        // A path of 260 characters is taken, a longer one is treated as no program. The text is
        // copied before FreeLibrary, as the pointer may lead into the library's memory.
        if (path != nullptr && ::strnlen(path, kMaxProgramPath + 1) <= kMaxProgramPath) program = path;
      }
    }
    FreeLibrary(library);
  }
  if (locked) spool.SplReleaseMutex();
  return program;
}

bool StartProgressProgram(const std::string& program, const std::string& parameter_file) {
  // No program is run without a path, and the path is the program itself,
  // never a command line that a shell or a search could reinterpret.
  if (program.empty() || program.find('"') != std::string::npos) {
    DeleteFileA(parameter_file.c_str());
    return false;
  }
  std::string command = "\"" + program + "\" /F \"" + parameter_file + "\"";
  // CreateProcessA takes a writable command line, so it gets its own copy with a closing zero.
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    DeleteFileA(parameter_file.c_str());
    return false;
  }
  // Closing the handles does not end the program; it only gives up this process's hold on it, as
  // nobody waits for it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace jobkeep

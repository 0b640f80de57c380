// Removal by log beside its baselines, in one run:
//   linkinstall_bench
// ReadInstallLog: InstallLogReader over a log of 500 files in 10 directory
// sections. ReadSectionsBaseline: each of those sections read with one
// GetPrivateProfileSectionA. DeleteLoggedFiles: DeleteLoggedFile over the
// 500 files. DeleteFilesBaseline: 500 bare DeleteFileA. The files are made
// again outside the timing for each pass.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "internal/owned_handle.h"
#include "logs/delete_logged_file.h"
#include "logs/install_log_reader.h"
#include "logs/setup_log.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "setup/os_code.h"
#include "setup/setup_state.h"

namespace {

constexpr int kSections = 10;
constexpr int kFilesPerSection = 50;
constexpr const char* kLog = "C:\\Quarn\\linkinstall.log";

// The section name doubles as the folder path, so FilePath(3, 7) gives C:\Quarn\D3\f7.dll, the
// same file that the log lists as f7.dll under [C:\Quarn\D3].
std::string SectionName(int section) { return "C:\\Quarn\\D" + std::to_string(section); }

std::string FilePath(int section, int file) { return SectionName(section) + "\\f" + std::to_string(file) + ".dll"; }

void WriteLog() {
  // The benchmarks share one log, so only the first call in the process writes it and makes the
  // folders.
  static bool written = false;
  if (written) return;
  written = true;
  CreateDirectoryA("C:\\Quarn", nullptr);
  std::string text = "[Files]\r\n";
  // The [Files] section names every folder section first, each marked D; the sections themselves
  // follow with their files marked F.
  for (int s = 0; s < kSections; ++s) text += SectionName(s) + "=D\r\n";
  for (int s = 0; s < kSections; ++s) {
    CreateDirectoryA(SectionName(s).c_str(), nullptr);
    text += "[" + SectionName(s) + "]\r\n";
    for (int f = 0; f < kFilesPerSection; ++f) text += "f" + std::to_string(f) + ".dll=F\r\n";
  }
  text += "[Setup]\r\n";
  linkinstall::OwnedHandle file(
      CreateFileA(kLog, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written_bytes = 0;
  WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written_bytes, nullptr);
}

// Needs the folders that WriteLog makes, so each caller runs that first. CREATE_ALWAYS leaves an
// empty file whether or not one was there, and each handle closes before the next file is made, so
// none stays open to hinder a deletion.
void MakeFiles() {
  for (int s = 0; s < kSections; ++s) {
    for (int f = 0; f < kFilesPerSection; ++f) {
      linkinstall::OwnedHandle file(CreateFileA(FilePath(s, f).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
    }
  }
}

void ReadInstallLog(benchmark::State& state) {
  WriteLog();
  for (auto _ : state) {
    // A new reader for each pass, so nothing parsed earlier is carried over.
    linkinstall::InstallLogReader reader(kLog);
    benchmark::DoNotOptimize(reader.Read());
    if (reader.files().size() != kSections * kFilesPerSection) state.SkipWithError("wrong count");
  }
}
BENCHMARK(ReadInstallLog);

void ReadSectionsBaseline(benchmark::State& state) {
  WriteLog();
  // One section takes 10 entries of 9 bytes and 40 of 10, terminators included, plus the closing
  // null: 491 bytes, well within the buffer.
  std::vector<char> buffer(4096);
  for (auto _ : state) {
    for (int s = 0; s < kSections; ++s) {
      benchmark::DoNotOptimize(GetPrivateProfileSectionA(SectionName(s).c_str(), buffer.data(),
                                                         static_cast<DWORD>(buffer.size()), kLog));
    }
  }
}
BENCHMARK(ReadSectionsBaseline);

void DeleteLoggedFiles(benchmark::State& state) {
  WriteLog();
  // Read once before the loop, so the timing covers the deletions and not the parsing.
  linkinstall::InstallLogReader reader(kLog);
  reader.Read();
  linkinstall::SetupLog log;
  for (auto _ : state) {
    state.PauseTiming();
    MakeFiles();
    // Each pass starts from a new state, built while the clock is stopped; the reader and the
    // setup log serve all passes.
    linkinstall::SetupState setup;
    state.ResumeTiming();
    benchmark::DoNotOptimize(linkinstall::DeleteLoggedFile(reader, "", log, setup, linkinstall::kOsWindows98));
  }
}
BENCHMARK(DeleteLoggedFiles)->Unit(benchmark::kMillisecond);

void DeleteFilesBaseline(benchmark::State& state) {
  WriteLog();
  for (auto _ : state) {
    state.PauseTiming();
    MakeFiles();
    state.ResumeTiming();
    for (int s = 0; s < kSections; ++s) {
      // Building each path is part of the timed work here.
      for (int f = 0; f < kFilesPerSection; ++f) benchmark::DoNotOptimize(DeleteFileA(FilePath(s, f).c_str()));
    }
  }
}
BENCHMARK(DeleteFilesBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

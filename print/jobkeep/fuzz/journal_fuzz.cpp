// Parses an arbitrary journal and asks every lookup of it: nothing may crash,
// read out of bounds or hand out a NULL text where a text is promised.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "journal/journal.h"
#include "platform/file_system.h"
#include "platform/machine_root.h"

// Two journal objects read the same file, so that the comparisons with a second journal have one
// to work on. Only a NULL text or a negative sheet count aborts here; the other results are
// dropped, since those calls are made just to run their code.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    auto root = std::filesystem::temp_directory_path() / ("jobkeep-journal-fuzz-" + std::to_string(std::random_device()()));
    platform::SetMachineRoot(root);
    platform::EnsureMachineRootLayout();
    CreateDirectoryA("C:\\SPOOL", nullptr);
    return true;
  }();
  (void)ready;
  // The stream is a temporary, so the file is closed at the end of this statement, before the
  // journals open it; truncation keeps a longer earlier input from leaving its tail.
  std::ofstream(platform::DriveFolder('c') / "SPOOL" / "~QN00001.SJH", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  jobkeep::CJournal journal("C:\\SPOOL\\~QN00001.SJH");
  jobkeep::CJournal other("C:\\SPOOL\\~QN00001.SJH");
  auto check = [](const char* text) {
    if (text == nullptr) std::abort();
  };
  // Odd ids pass true and even ones false; -1 is odd too.
  for (int id = -1; id <= 25; ++id) check(journal.Lookup(id, (id & 1) != 0));
  const int sheets = journal.CountSheets();
  if (sheets < 0) std::abort();
  // Goes one below the first sheet and past the last: with 2 sheets it asks for -1 to 3. The limit
  // of 8 bounds the time when the journal claims many.
  for (int sheet = -1; sheet <= sheets + 1 && sheet < 8; ++sheet) {
    check(journal.GetSheetPropertiesPath(sheet));
    const int commands = journal.CountDrawCommands(sheet);
    for (int j = 0; j <= commands && j < 8; ++j) {
      check(journal.GetDrawCommandPath(sheet, j));
      journal.MonoAttribute(sheet, j);
      journal.DibAttribute(sheet, j);
      journal.LookupInSheet(jobkeep::kKeyDrawAttribute, sheet, j);
    }
  }
  journal.HasSheet();
  check(journal.GetDrawObjectPath());
  check(journal.GetOutputName());
  check(journal.GetSearchMask());
  check(journal.MakePath("NAME"));
  journal.GetSysPrintOption();
  journal.EndDocumentIs("End");
  journal.EndDocumentIs("Abort");
  journal.IsSamePort(&other);
  journal.StartedAfter(&other);
  journal.GetSpoolTime(jobkeep::kKeySpoolStartTime);
  journal.GetSpoolTime(jobkeep::kKeySpoolEndTime);
  journal.FormatSpoolTime(jobkeep::kKeySpoolStartTime);
  journal.FormatSpoolTime(jobkeep::kKeySpoolEndTime);
  journal.EstimatePages();
  journal.CheckHeaderText(reinterpret_cast<const char*>(data), size);
  return 0;
}

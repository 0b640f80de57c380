// The settings a job opens with: names from the journal, the port's class,
// replay options of the first sheet's print properties, the disk check and
// the way page data travels to the output.
#pragma once

#include <array>
#include <string>

#include "bindings/print_props_module.h"
#include "journal/journal.h"
#include "output/spool_io.h"
#include "sequencing/pass_cursor.h"

namespace jobkeep {

constexpr int kMaximumPositions = 25;

// How page data travels: the SplOpenOptions kind, and whether it goes through
// the pipe or is written once into page files that the output repeats.
struct OutputRoute {
  DWORD kind;
  bool pipe_mode;
  bool page_file_copies;
};
OutputRoute ChooseOutputRoute(bool printer_port, bool page_files_allowed, DWORD copies, bool copy_document);

struct JobSettings {
  std::string properties_path;
  std::string printer_name;
  std::string output_name;
  std::string document_name;
  std::string draw_object_path;
  int port_class = 0;
  DWORD option_word = 0;
  DWORD copies = 0;
  int pages_per_sheet = 1;
  int positions_per_sheet = 1;
  int selected_positions = 1;
  std::array<int, kMaximumPositions> tile_selected{};
  bool printer_port = false;
  DWORD publish_progress = 0;
  DWORD preview = 0;
  DWORD reverse = 0;
  DWORD collate = 0;
  DWORD watermark = 0;
  DWORD copy_document = 0;
  DWORD writer_option = 1;
  WORD paper_size = 9;
  WORD media_type = 1;
  WORD default_source = 7;
  OutputRoute route{};
};

enum class JobSettingsError {
  kNone,
  kMissingKey,        // properties path, printer, output name or draw object empty
  kNoProperties,      // the print properties could not be read
  kTooManyPositions,  // a poster of more tiles than a sheet record holds
};

// Steps that need the print properties; `props` is the first sheet's.
// Reads options 7, 3, 4, 5, 19 (through CheckDiskSpace), 10, 11, 9, 8, 14,
// 16 and 24 and the device mode; the route is chosen last.
JobSettingsError ReadJobOptions(CPrintPropsModule& module, HGLOBAL props, const char* spool_path,
                                JobSettings* settings);

// The journal's names and the port's class; kMissingKey when one is empty.
JobSettingsError ReadJobNames(CJournal& journal, CSpoolIoModule& spool, JobSettings* settings);

}  // namespace jobkeep

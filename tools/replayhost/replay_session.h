// The job-queue program's side of the replay engine, as a small driver:
// loads "replaycore.DLL" from the system folder, binds its exports by ordinal
// and prints or previews a recorded job. The program it runs in must export
// the progress callback as ordinal 100.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/replaycore/replaycore.h"
#include "driver_files.h"
#include "pagepipe.h"
#include "platform/win_types.h"

namespace replayhost {

struct Job {
  std::string printer;
  std::string object_file;          // Windows path of the draw-object file
  std::vector<std::string> pages;   // Windows paths of the draw-command files
  std::string sheet;                // Windows path of the print-properties file
  DWORD output_kind = 1;            // 1 spooler, 2 pipe, 3 file, 4 file appended
  std::string document = "replayhost";
  std::string output_file;          // for FILE: ports and kinds 3 and 4
  std::string output_named;         // the output as named, in words, where output_file is its temporary
  std::string datatype = "RAW";
  DWORD copies = 1;
};

struct Preview {
  DWORD width = 0, height = 0, stride = 0;
  std::vector<BYTE> pixels;  // rows top first, blue-green-red
};

class ReplaySession {
 public:
  ReplaySession();
  ~ReplaySession();
  ReplaySession(const ReplaySession&) = delete;
  ReplaySession& operator=(const ReplaySession&) = delete;

  // False with the reason (and the engine's status) on failure.
  bool Print(const Job& job, std::string& error);
  bool RenderPreview(const Job& job, WORD resolution, Preview& preview, std::string& error);
  // Pause (3), resume (4) or cancel (1) the running job from another thread.
  bool Control(int command);
  int last_status() const { return status_; }

 private:
  struct Entries;
  bool Load(std::string& error);
  void* OpenJob(const Job& job, std::vector<void*>& journals, HGLOBAL& props, std::string& error);
  void CloseJob(void* job, std::vector<void*>& journals, HGLOBAL props);
  // Puts the model file at fault before a failure's words, when one is.
  void NameModelFiles(const Job& job, HGLOBAL props, std::string& error);
  bool Fail(const std::string& what, std::string& error);

  HMODULE engine_ = nullptr;
  HMODULE props_library_ = nullptr;
  Entries* entries_ = nullptr;
  void* context_ = nullptr;
  void* volatile running_job_ = nullptr;
  int status_ = 0;
  SplOpenOptions output_kind_{};
  ReplayJobParams params_{};
};

}  // namespace replayhost

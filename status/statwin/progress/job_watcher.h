// CJobWatcher: follows the spool jobs of one printer for a status window. A
// worker thread reads the followed job's progress items every second through
// the job-progress client and passes the window's pause, resume and cancel
// requests on; the window copies the latest record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/critical_section.h"
#include "platform/framework/app.h"
#include "platform/framework/collections.h"
#include "status/statwin/progress/job_progress_record.h"

class CProgressLink;

class CJobWatcher {
 public:
  CJobWatcher();
  // Stops the worker (its waits are interrupted and the list cleared) and waits for it.
  virtual ~CJobWatcher();
  CJobWatcher(const CJobWatcher&) = delete;
  CJobWatcher& operator=(const CJobWatcher&) = delete;

  BOOL SetPrinter(const char* printer, const char* port);
  void SetKeepJobs(BOOL keep);
  BOOL AddJob(DWORD job);
  int GetJobCount();
  BOOL GetProgress(JobProgressRecord* record);
  void RequestPause(DWORD job);
  void RequestResume(DWORD job);
  void RequestCancel(DWORD job);

  // The progress channel's library name and how long the worker waits between reads (tests shorten nothing else).
  static constexpr const char* kLibraryName = "progchan.dll";
  static constexpr DWORD kCycleMilliseconds = 1000;
  static constexpr DWORD kRetryMilliseconds = 10;

 private:
  static UINT WorkerEntry(LPVOID self);
  void Work();
  BOOL PruneJobs();
  bool IsListed(DWORD job);
  void RemoveJob(DWORD job);
  void FollowJob(CProgressLink& link, DWORD job, DWORD id);
  bool ReadDocumentName(CProgressLink& link, DWORD job, char (&name)[64]);
  bool ReadProgress(CProgressLink& link, DWORD job);
  bool PassRequest(CProgressLink& link, DWORD job, DWORD id);
  void Request(DWORD job, DWORD kind);
  // Waits, or returns false at once when the watcher is being destroyed.
  bool Pause(DWORD milliseconds);

  CRITICAL_SECTION m_lock;
  CDWordArray m_jobs;
  JobProgressRecord m_record{};
  DWORD m_requestJob = 0;
  DWORD m_requestKind = 0;
  BOOL m_recordValid = FALSE;
  BOOL m_haveJobs = FALSE;
  std::string m_printer;
  std::string m_port;
  DWORD m_firstJob = 0;
  DWORD m_reader = 0;
  DWORD m_job = 0;
  CWinThread* m_worker = nullptr;
  BOOL m_keepJobs = FALSE;
  HANDLE m_stop = nullptr;  // set when the watcher goes away
};

/*
 * Keeps a list of spool job ids and runs one worker thread that follows them through a
 * CProgressLink for as long as the list has entries. AddJob starts the worker, Work matches the
 * channel's jobs against the list, and FollowJob repeats ReadProgress and PassRequest until the
 * job ends. The window's calls and the worker share the list, the record and a single request slot
 * under m_lock. SetPrinter belongs before the first AddJob, because Work reads both names without
 * the lock.
 */
#include "status/statwin/progress/job_watcher.h"

#include <cstring>

#include "platform/spooler/spooler.h"
#include "platform/sync.h"
#include "platform/threads.h"
#include "status/statwin/progress/progress_link.h"

namespace {

// Holds the watcher's lock for a scope.
class Locked {
 public:
  explicit Locked(CRITICAL_SECTION& lock) : lock_(lock) { EnterCriticalSection(&lock_); }
  ~Locked() { LeaveCriticalSection(&lock_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  CRITICAL_SECTION& lock_;
};

}  // namespace

CJobWatcher::CJobWatcher() {
  InitializeCriticalSection(&m_lock);
  // Manual reset: once set, the event stays set, so the wait in FollowJob and the later checks in
  // Work all see the same stop.
  m_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

CJobWatcher::~CJobWatcher() {
  {
    // The lock is given up before the wait below; the worker takes it on its way out, as at the
    // end of FollowJob, and would otherwise never finish.
    Locked guard(m_lock);
    m_jobs.RemoveAll();
  }
  SetEvent(m_stop);
  if (m_worker) {
    WaitForSingleObject(m_worker->m_hThread, INFINITE);
    delete m_worker;
  }
  CloseHandle(m_stop);
  DeleteCriticalSection(&m_lock);
}

BOOL CJobWatcher::SetPrinter(const char* printer, const char* port) {
  Locked guard(m_lock);
  // The names are accepted once. A call that leaves both empty does not count, so a later call can
  // still set them.
  if (!m_printer.empty() || !m_port.empty()) return FALSE;
  m_printer = printer ? printer : "";
  m_port = port ? port : "";
  return TRUE;
}

void CJobWatcher::SetKeepJobs(BOOL keep) {
  Locked guard(m_lock);
  m_keepJobs = keep;
}

BOOL CJobWatcher::AddJob(DWORD job) {
  bool had_jobs;
  {
    Locked guard(m_lock);
    for (int i = 0; i < m_jobs.GetSize(); ++i)
      if (m_jobs[i] == job) return FALSE;
    // m_haveJobs covers the moment when the worker has removed its last job but has not yet come
    // back to PruneJobs: the list is empty, yet that worker will still pick up the job added here.
    had_jobs = m_jobs.GetSize() > 0 || m_haveJobs;
    m_jobs.Add(job);
  }
  // A running worker finds the new job itself.
  if (had_jobs) return TRUE;
  if (m_worker) {
    // Both conditions false means that an earlier worker has already decided to leave its loop, so
    // this wait only lets it unload its link before its thread object goes.
    WaitForSingleObject(m_worker->m_hThread, INFINITE);
    delete m_worker;
    m_worker = nullptr;
  }
  m_firstJob = job;
  // Started suspended so that m_bAutoDelete is off before the thread can end; otherwise the thread
  // object could delete itself while m_worker still points to it.
  m_worker = AfxBeginThread(WorkerEntry, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  if (!m_worker) return TRUE;
  m_worker->m_bAutoDelete = FALSE;
  m_worker->ResumeThread();
  return TRUE;
}

int CJobWatcher::GetJobCount() {
  Locked guard(m_lock);
  return m_jobs.GetSize();
}

BOOL CJobWatcher::GetProgress(JobProgressRecord* record) {
  Locked guard(m_lock);
  // Valid only between the first complete reading of a job and the end of that job. A null record
  // just asks whether there is progress.
  if (!m_recordValid) return FALSE;
  if (record) *record = m_record;
  return TRUE;
}

// There is one slot, so a newer request replaces one not yet taken. Job 0 stands for whichever job
// is being followed.
void CJobWatcher::Request(DWORD job, DWORD kind) {
  Locked guard(m_lock);
  m_requestJob = job;
  m_requestKind = kind;
}

void CJobWatcher::RequestPause(DWORD job) { Request(job, kCommandPause); }
void CJobWatcher::RequestResume(DWORD job) { Request(job, kCommandResume); }
void CJobWatcher::RequestCancel(DWORD job) { Request(job, kCommandCancel); }

UINT CJobWatcher::WorkerEntry(LPVOID self) {
  static_cast<CJobWatcher*>(self)->Work();
  return 0;
}

bool CJobWatcher::Pause(DWORD milliseconds) { return WaitForSingleObject(m_stop, milliseconds) == WAIT_TIMEOUT; }

bool CJobWatcher::IsListed(DWORD job) {
  Locked guard(m_lock);
  for (int i = 0; i < m_jobs.GetSize(); ++i)
    if (m_jobs[i] == job) return true;
  return false;
}

void CJobWatcher::RemoveJob(DWORD job) {
  Locked guard(m_lock);
  for (int i = 0; i < m_jobs.GetSize(); ++i) {
    if (m_jobs[i] == job) {
      m_jobs.RemoveAt(i);
      return;
    }
  }
}

BOOL CJobWatcher::PruneJobs() {
  // Held until m_haveJobs is set, so that AddJob cannot slip a job in between the count and the
  // worker's decision to stop.
  Locked guard(m_lock);
  if (!m_keepJobs && m_jobs.GetSize() > 0) {
    HANDLE printer = nullptr;
    if (OpenPrinterA(m_printer.c_str(), &printer, nullptr)) {
      for (int i = 0; i < m_jobs.GetSize();) {
        DWORD needed = 0;
        // With no buffer the call cannot deliver the job; only the size it asks for matters. If
        // the printer cannot be opened, the list stays as it is.
        GetJobA(printer, m_jobs[i], 1, nullptr, 0, &needed);
        // The spooler reports nothing of a job it no longer has; the next id moves up into its place.
        if (needed == 0) m_jobs.RemoveAt(i);
        else ++i;
      }
      ClosePrinter(printer);
    }
  }
  m_haveJobs = m_jobs.GetSize() > 0;
  return m_haveJobs;
}

void CJobWatcher::Work() {
  auto link = std::make_unique<CProgressLink>();
  // The first job decides between local and remote mode, and the link keeps that mode for all the
  // jobs this worker follows.
  std::uintptr_t loaded = link->Load(kLibraryName, m_printer.c_str(), m_firstJob);
  if (!loaded) {
    // No worker will follow these jobs: they leave the list, so that a later AddJob starts a new one.
    Locked guard(m_lock);
    m_jobs.RemoveAll();
    m_haveJobs = FALSE;
    return;
  }
  while (PruneJobs() && WaitForSingleObject(m_stop, 0) == WAIT_TIMEOUT) {
    m_reader = link->PgOpenReader(m_printer.c_str(), m_port.c_str(), 1, nullptr);
    if (!m_reader) {
      if (!Pause(kCycleMilliseconds)) break;
      continue;
    }
    bool stopping = false;
    while (!stopping && link->PgHasJobs(m_reader)) {
      m_job = link->PgNextJob(m_reader);
      DWORD id = 0, size = 0;
      // m_job is the channel's own number for the job, while the list holds spooler ids; item 3
      // translates one into the other.
      if (link->PgGetItem(m_reader, m_job, kItemJobId, &id, sizeof id, &size) && IsListed(id)) {
        FollowJob(*link, m_job, id);
        RemoveJob(id);
        m_job = 0;
      }
      // FollowJob does not tell whether it ended because of the job or the stop event, so the
      // event is asked again.
      stopping = WaitForSingleObject(m_stop, 0) != WAIT_TIMEOUT;
    }
    if (!stopping) stopping = !Pause(kCycleMilliseconds);
    // Closed on the stopping path too, before the break, because Unload below takes away the
    // library the reader belongs to.
    link->PgCloseReader(m_reader);
    m_reader = 0;
    if (stopping) break;
  }
  link->Unload(loaded);
}

bool CJobWatcher::ReadDocumentName(CProgressLink& link, DWORD job, char (&name)[64]) {
  // Zeroed first so that a shorter name ends in NUL; a name of 64 characters fills the array and
  // has no terminator.
  std::memset(name, 0, sizeof name);
  DWORD size = 0;
  if (!link.PgGetItem(m_reader, job, kItemDocumentName, nullptr, 0, &size)) return false;
  // A reader takes at most the first 64 characters.
  return link.PgGetItem(m_reader, job, kItemDocumentName, name, sizeof name, &size) != 0;
}

void CJobWatcher::FollowJob(CProgressLink& link, DWORD job, DWORD id) {
  link.PgBeginJob(m_reader, job);
  char name[64];
  bool have_name = ReadDocumentName(link, job, name);
  std::uint16_t paper[3] = {};
  DWORD size = 0;
  bool have_paper = link.PgGetItem(m_reader, job, kItemPaper, paper, sizeof paper, &size) != 0;
  {
    // The record is still marked invalid here, so the window cannot see the new job's id beside
    // the previous job's counts.
    Locked guard(m_lock);
    m_record.jobId = id;
    std::memset(m_record.documentName, 0, sizeof m_record.documentName);
    if (have_name) std::memcpy(m_record.documentName, name, sizeof name);
    m_record.defaultSource = have_paper ? paper[0] : 0;
    m_record.mediaType = have_paper ? paper[1] : 0;
    m_record.paperSize = have_paper ? paper[2] : 0;
  }
  while (link.PgJobAlive(m_reader, job)) {
    // A request is taken only after a complete reading and otherwise stays in its slot. False from
    // either call shortens the wait from 1000 to 10 milliseconds.
    bool done = ReadProgress(link, job) && PassRequest(link, job, id);
    if (!Pause(done ? kCycleMilliseconds : kRetryMilliseconds)) break;
  }
  link.PgEndJob(m_reader, job);
  Locked guard(m_lock);
  m_recordValid = FALSE;
}

bool CJobWatcher::ReadProgress(CProgressLink& link, DWORD job) {
  bool name_missing;
  {
    Locked guard(m_lock);
    // The name may not have been there when the job began, so it is asked for on each pass until
    // its first character is non-zero.
    name_missing = m_record.documentName[0] == 0;
  }
  char name[64];
  bool have_name = name_missing && ReadDocumentName(link, job, name);
  std::uint16_t paper[3] = {};
  std::uint32_t sheets[2] = {}, progress[2] = {}, remaining = 0, state = 0;
  DWORD size = 0;
  bool have_paper = link.PgGetItem(m_reader, job, kItemPaper, paper, sizeof paper, &size) != 0;
  bool have_sheets = link.PgGetItem(m_reader, job, kItemSheets, sheets, sizeof sheets, &size) != 0;
  bool have_progress = link.PgGetItem(m_reader, job, kItemProgress, progress, sizeof progress, &size) != 0;
  bool have_remaining = link.PgGetItem(m_reader, job, kItemRemaining, &remaining, sizeof remaining, &size) != 0;
  bool have_state = link.PgGetItem(m_reader, job, kItemState, &state, sizeof state, &size) != 0;
  // Sheets, progress and state are required; without one of them the record keeps its previous
  // contents. Name, paper and remaining time are optional.
  if (!have_sheets || !have_progress || !have_state) return false;
  // All items were read into locals first, so the lock is not held during link calls and
  // GetProgress never copies a half-updated record.
  Locked guard(m_lock);
  if (have_name) std::memcpy(m_record.documentName, name, sizeof name);
  if (have_paper) {
    m_record.defaultSource = paper[0];
    m_record.mediaType = paper[1];
    m_record.paperSize = paper[2];
  }
  m_record.state = state;
  m_record.sheetsDone = sheets[0];
  m_record.sheetsTotal = sheets[1];
  m_record.progressDone = progress[0];
  m_record.progressTotal = progress[1];
  m_record.remainingValid = have_remaining ? TRUE : FALSE;
  m_record.remainingSeconds = have_remaining ? remaining : 0;
  m_recordValid = TRUE;
  return true;
}

bool CJobWatcher::PassRequest(CProgressLink& link, DWORD job, DWORD id) {
  DWORD request_job, kind;
  {
    Locked guard(m_lock);
    request_job = m_requestJob;
    kind = m_requestKind;
    // Emptied in the same locked step that reads it, so a request goes out at most once, and one
    // meant for another job is dropped.
    m_requestJob = 0;
    m_requestKind = 0;
  }
  if (kind == 0 || (request_job != 0 && request_job != id)) return true;
  DWORD command = kind;
  if (kind == kCommandPause || kind == kCommandResume) {
    std::uint32_t state = 0;
    DWORD size = 0;
    if (!link.PgGetItem(m_reader, job, kItemState, &state, sizeof state, &size)) return false;
    // State 0x09 has the 0x08 bit, so pause and resume end here without a write. Cancel skips the
    // whole block and is written in any state.
    if (state & kStateEnding) return true;
    const bool paused = (state & kStatePaused) != 0;
    // State 0x11 has the 0x10 bit, so a pause is dropped; false only makes FollowJob read the
    // progress again after 10 milliseconds.
    if (kind == kCommandPause && paused) return false;
    if (kind == kCommandResume && !paused) return false;
  }
  return link.PgSetItem(m_reader, job, kItemCommand, &command) != 0;
}

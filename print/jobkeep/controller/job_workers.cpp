/*
 * Runs the three job threads and hands them one job at a time. BeginJob clears the done events and
 * sets the start events; a body wakes in WaitStart, does its job and reports through SignalDone,
 * which the waiting and testing methods watch. Quit uses the same start events to end the threads.
 */
#include "controller/job_workers.h"

#include "platform/critical_section.h"
#include "platform/handle_table.h"
#include "platform/sync.h"
#include "platform/threads.h"

namespace jobkeep {

JobWorkers::JobWorkers(Body replay, Body output, Body progress)
    : bodies_{std::move(replay), std::move(output), std::move(progress)} {
  for (std::size_t i = 0; i < 3; ++i) {
    start_[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    done_[i] = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  }
  // Threads start only after all events exist, because a body may wait on its event at once.
  for (std::size_t i = 0; i < 3; ++i) {
    threads_[i] = CreateThread(nullptr, 0, &JobWorkers::ThreadStart, &bodies_[i], 0, nullptr);
  }
}

JobWorkers::~JobWorkers() {
  Quit();
  for (std::size_t i = 0; i < 3; ++i) {
    if (start_[i] != nullptr) CloseHandle(start_[i]);
    if (done_[i] != nullptr) CloseHandle(done_[i]);
  }
}

DWORD WINAPI JobWorkers::ThreadStart(LPVOID body) {
  (*static_cast<Body*>(body))();
  return 0;
}

int JobWorkers::WaitStart(Worker worker) {
  WaitForSingleObject(start_[Index(worker)], INFINITE);
  // Exchanging 0 for 0 changes nothing and serves as an atomic read.
  return InterlockedCompareExchange(&quitting_, 0, 0) ? 0 : 1;
}

void JobWorkers::SignalDone(Worker worker) { SetEvent(done_[Index(worker)]); }

bool JobWorkers::AllDone() const {
  for (HANDLE done : done_) {
    if (WaitForSingleObject(done, 0) != WAIT_OBJECT_0) return false;
  }
  return true;
}

bool JobWorkers::PrintingDone() const {
  return WaitForSingleObject(done_[Index(Worker::kReplay)], 0) == WAIT_OBJECT_0 &&
         WaitForSingleObject(done_[Index(Worker::kOutput)], 0) == WAIT_OBJECT_0;
}

void JobWorkers::WaitPrintingDone() const {
  // Takes the first two handles, so replay and output must keep indexes 0 and 1.
  WaitForMultipleObjects(2, done_.data(), TRUE, INFINITE);
}

void JobWorkers::WaitAllDone() const { WaitForMultipleObjects(3, done_.data(), TRUE, INFINITE); }

void JobWorkers::BeginJob(bool printer_port) {
  // Reset before any start; otherwise a quick worker's done signal could be erased.
  for (HANDLE done : done_) ResetEvent(done);
  SetEvent(start_[Index(Worker::kReplay)]);
  if (printer_port) {
    SetEvent(start_[Index(Worker::kOutput)]);
  } else {
    SetEvent(done_[Index(Worker::kOutput)]);
  }
  SetEvent(start_[Index(Worker::kProgress)]);
}

void JobWorkers::Quit() {
  // A repeated call, such as the destructor's after an explicit Quit, ends here.
  if (threads_[0] == nullptr && threads_[1] == nullptr && threads_[2] == nullptr) return;
  // Set before the events, so a woken worker cannot miss it.
  InterlockedExchange(&quitting_, 1);
  for (HANDLE start : start_) SetEvent(start);
  for (HANDLE& thread : threads_) {
    if (thread == nullptr) continue;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    thread = nullptr;
  }
}

}  // namespace jobkeep

// `machine print` stopped by a stop signal (SIGTERM, SIGINT, SIGHUP) says on
// standard error, at the stop, what the stop leaves of its job, by the stage
// the job is in: a document still being written will not print (named with
// the bytes its port already took), a document spooled whole stays queued
// and prints in its turn, and a direct printer's document has passed to the
// port what it passed. Then the tool ends as the signal asks, as it did
// without the watch, so the job becomes what a stop always made of it. The
// watch looks from a thread of its own: the tool may be held in a read of its
// input or in a write to a port.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "common/toolsupport/stop_signals.h"
#include "platform/win_types.h"

namespace machine_tool {

class PrintStopWatch {
 public:
  // stop: the scope the tool opened before it started the document, so that a
  // stop while the document starts is noted and told once the job is known.
  // writing: the handle whose calls write the document, which started `job`.
  // held: the job is held in the queue until cancelled instead of printing.
  PrintStopWatch(toolsupport::StopSignalScope& stop, HANDLE writing, const std::string& printer_name, const std::string& shown, DWORD job, bool direct,
                 bool held);
  // A stop that came as the tool finished is told and ends the tool too.
  ~PrintStopWatch();
  PrintStopWatch(const PrintStopWatch&) = delete;
  PrintStopWatch& operator=(const PrintStopWatch&) = delete;

  // Ends the document (EndDocPrinter) so that a stop meanwhile is told by
  // what the end left: spooled whole or not.
  BOOL EndDocument();

 private:
  void Watch();
  // Says what the stop leaves and ends the tool as the signal asks.
  [[noreturn]] void Stopped(int signal);
  std::string WhatTheStopLeaves(int signal);

  const HANDLE writing_handle_;
  const std::string printer_name_;
  const std::string shown_;
  const DWORD job_;
  const bool direct_;
  const bool held_;
  toolsupport::StopSignalScope& stop_;
  std::mutex ending_document_;  // held while the document is ended, and by the stop's words
  std::mutex lock_;
  std::condition_variable finish_changed_;
  bool finish_ = false;
  bool ended_ = false;  // the document was ended
  std::thread watcher_;
};

}  // namespace machine_tool

// The sender: one process per machine root that sends the jobs no live
// process holds. A program sends the documents it writes itself while it
// lives; a job whose holder died, one resumed or restarted with nobody
// holding it, and one its writer leaves at exit go to the sender, which takes
// them over as a sweep does and stays until it has had nothing to send for a
// quiet period. Other processes never take a job over (except one waiting
// for every job of the root): where a sweep would, it starts the sender.
//
// The sender is the program "spoolsend" of the starting program's build (a
// copy in the root's system folder is started where it is the same program),
// started with the root's absolute path in its own session, in "/", with its
// standard streams on /dev/null, an environment that names only the root and
// the system account (so logging the user off leaves it), and every other
// descriptor closed. A lock on
// state/sender.lock keeps it to one per root; it ends at once, making
// nothing, when the root's state folder is gone.
#pragma once

#include <filesystem>
#include <string>

#include "platform/spooler/internal/job_handover.h"

namespace platform::spool {

// True in the sender and while this process waits for every job of the root:
// its sweeps take jobs over.
bool TakesOverJobs();
// True in the sender: it lets go of a job that a pause or an error holds
// while it has no port open, so that a cancel removes it at once and the
// sender can end; resuming or restarting the job starts it again.
bool IsJobSender();

// While it lives, this process's sweeps take jobs over.
class TakingOverJobs {
 public:
  TakingOverJobs();
  ~TakingOverJobs();
  TakingOverJobs(const TakingOverJobs&) = delete;
  TakingOverJobs& operator=(const TakingOverJobs&) = delete;
};

// Starts the root's sender unless one runs. False, with why in words (and
// the system's error), when it cannot be started.
bool StartJobSender(std::string& why);
// Why the sender could not be started the last time this process tried;
// empty when it could.
std::string JobSenderProblem();

// Passes a job this process holds to the root's sender, starting the sender
// when none runs; true once the sender holds the job.
bool HandOverToSender(const HandedOverJob& job);

// The sender's whole life; its exit status.
int RunJobSender(const std::filesystem::path& root);

}  // namespace platform::spool

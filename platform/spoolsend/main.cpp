// spoolsend: a machine root's sender of print jobs (platform/spooler/
// internal/job_sender.h). The spooler starts it with the root's absolute
// path whenever a job is left that no live process holds; it sends such jobs
// and ends after a quiet period. One per root: a second one ends at once.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/spooler/internal/job_sender.h"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] != '/') {
    std::fputs("usage: spoolsend MACHINE-ROOT\n  sends the print jobs of the machine root (an absolute path) that no"
               " program holds\n", stderr);
    return 2;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::path(argv[1]) / "state", ec)) {
    std::fprintf(stderr, "spoolsend: %s is not a machine root (it has no state folder)\n", argv[1]);
    return 1;
  }
  return platform::spool::RunJobSender(argv[1]);
}

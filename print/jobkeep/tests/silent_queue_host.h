// The queue's host when nothing is posted, the printer is ready and the texts
// do not matter: for tests and benchmarks that drive the dispatcher alone.
#pragma once

#include <string>

#include "queue/queue_host.h"

namespace jobkeep::testing {

class SilentQueueHost final : public QueueHost {
 public:
  int ReadMailbox(int*, int*) override { return 0; }
  DWORD GetPrinterStatus() override { return 0; }
  std::string LoadText(UINT) override { return {}; }
  void ReleaseMutexes() override { ++releases; }
  int releases = 0;
};

}  // namespace jobkeep::testing

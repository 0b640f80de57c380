#include "store/journal.h"

namespace replaycore {

Journal::~Journal() = default;

}  // namespace replaycore

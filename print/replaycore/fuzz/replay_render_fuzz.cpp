// Arbitrary draw-command and draw-object bytes replayed band by band on small
// sheets of every print device, with band assignment, drawing state and page
// clipping as a sheet uses them. Failures must be replay exceptions.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "journal/pex_journal.h"
#include "small_sheet.h"
#include "status/replay_exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  replaycore::fuzzing::Prepare();
  if (size < 4 || size > (1u << 20)) return 0;
  // Byte 0: device and orientation; bytes 1-2: where the objects end; then
  // the draw-object file and the draw-command file.
  const int device_kind = data[0] & 3;
  const int orientation = (data[0] >> 2) & 3;
  std::size_t split = static_cast<std::size_t>(data[1] | (data[2] << 8));
  data += 3;
  size -= 3;
  if (split > size) split = size;
  const std::string objects = replaycore::fuzzing::WriteInput("fuzz.dob", data, split);
  const std::string page = replaycore::fuzzing::WriteInput("fuzz.dc", data + split, size - split);
  using replaycore::ReplayException::RepExp;
  try {
    replaycore::ObjectStore store(objects.c_str());
    replaycore::PexJournal journal(nullptr, page.c_str(), nullptr);
    journal.Index();
    std::uint8_t placement[replaycore::kPlacementEntrySize] = {};
    const LONG fields[] = {4, 3, 2, 1, 90, 76};  // origin, page rectangle
    std::memcpy(placement + 4, fields, sizeof fields);
    replaycore::fuzzing::RenderEveryBand(store, journal, device_kind, orientation, placement);
  } catch (const RepExp&) {
  }
  return 0;
}

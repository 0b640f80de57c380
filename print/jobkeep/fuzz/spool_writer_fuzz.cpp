// The spooler writer's buffering under arbitrary write sizes and short sends:
// the bytes that reach the spooler are exactly the bytes written, in order.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "output/port_writer.h"
#include "tests/scripted_spool.h"

// Input: a short-send limit, then pairs of bytes giving each write's size.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  auto script = std::make_shared<jobkeep::testing::SpoolScript>();
  script->short_write = data[0] * 97u;
  jobkeep::CSpoolPortWriter writer(std::make_unique<jobkeep::testing::ScriptedSpool>(script), "P", "doc", "LPT1:");
  if (writer.Open() == 0) std::abort();
  std::string written;
  for (std::size_t at = 1; at + 2 <= size; at += 2) {
    const std::size_t length = (data[at] | (data[at + 1] << 8)) % 12000;
    const std::string bytes(length, static_cast<char>('a' + at % 26));
    if (!writer.Write(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(length))) std::abort();
    written += bytes;
    if (script->sent.size() > written.size() || written.compare(0, script->sent.size(), script->sent) != 0) std::abort();
  }
  writer.Close();
  if (script->sent != written) std::abort();
  return 0;
}

// The text index parser on arbitrary text of exact length.
#include "colour/index_table.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  inkdither::fuzzing::LeakCheck leaks;
  inkdither::fuzzing::FuzzInput in(data, size);
  inkdither::IndexKeys keys{in.pick(4), in.pick(5), in.pick(3), in.pick(3), 720, 720, 1 + in.pick(2)};
  auto text = in.rest();
  inkdither::SelectIndexRow(inkdither::Bytes(text.data(), text.size()), keys);
  return 0;
}

// Named points between the steps of operations that a killed setup must be
// able to run again (a copy made but not yet scheduled, a file of a removal
// deleted). The library's definition does nothing; the tests link one of their
// own that can hold the process at a point, so that it is killed there.
#pragma once

namespace linkinstall {

void StopPoint(const char* point);

}  // namespace linkinstall

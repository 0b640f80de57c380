#include "commands.h"
namespace ipxnet {
int RunDevices(const Words&) { return Fail("the devices are not built yet"); }
}  // namespace ipxnet

#include "commands.h"
namespace ipxnet {
int RunRouter(const Words&) { return Fail("the router is not built yet"); }
}  // namespace ipxnet

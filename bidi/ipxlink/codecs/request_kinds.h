// Request kinds shared by every device protocol's builders and parsers. The
// provider's own operations use 16, 17, 19 and 20; discovery uses the others.
#pragma once

namespace ipxlink {

constexpr int REQ_DEVICE_ID = 16;
constexpr int REQ_STATUS = 17;
constexpr int REQ_ZEV_PASSTHROUGH = 19;
constexpr int REQ_RAW_DATA = 20;
constexpr int kLastRequestKind = 20;

}  // namespace ipxlink

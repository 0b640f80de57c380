// The export table of the bandrast module. It is kept apart from the entry
// points so that a deliverable linking the rasteriser's code (replaycore)
// carries its own table, not this one.
#include "bandrast.h"
#include "platform/exports.h"

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, BRSDevBitBlt), PLATFORM_EXPORT(2, BRSColorInfo),
                      PLATFORM_EXPORT(3, BRSControl), PLATFORM_EXPORT(4, BRSDisable),
                      PLATFORM_EXPORT(5, BRSEnable), PLATFORM_EXPORT(8, BRSOutput), PLATFORM_EXPORT(9, BRSPixel),
                      PLATFORM_EXPORT(10, BRSRealizeObject), PLATFORM_EXPORT(14, BRSDevExtTextOut),
                      PLATFORM_EXPORT(21, BRSDevSetDIBitsToDevice), PLATFORM_EXPORT(28, BRSStretchDIBits),
                      PLATFORM_EXPORT(100, BRSGetDeviceInfo), PLATFORM_EXPORT(109, BRSPolyPixel));

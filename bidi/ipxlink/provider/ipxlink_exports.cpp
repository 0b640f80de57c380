// The library's application object and its one export.
#include "platform/exports.h"
#include "provider/ipxlink_app.h"

namespace {

ipxlink::CIpxlinkApp the_app;

}  // namespace

extern "C" int KLPGetProviderInfo(ipxlink::ProviderInfo** info) { return the_app.APIGetProviderInfo(info); }

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, KLPGetProviderInfo));
PLATFORM_DLL_MAIN(AfxDllMain)

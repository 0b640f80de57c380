// The export table of propkit.
#include "platform/exports.h"
#include "propkit.h"

namespace {
// Returns 1 for whatever reason it is called, so it never refuses a load, and it sets up no state.
BOOL LibraryMain(HINSTANCE, DWORD, LPVOID) { return 1; }
}  // namespace

// Callers bind by these ordinals, so a number must stay with its function. A new export needs an
// unused number here and the same one in propkit.h.
PLATFORM_EXPORT_TABLE(
    PLATFORM_EXPORT(200, CreatePrintProperties), PLATFORM_EXPORT(201, ReleasePrintProperties),
    PLATFORM_EXPORT(202, IsSameProperty), PLATFORM_EXPORT(203, Get_DevModeProperty),
    PLATFORM_EXPORT(204, Get_ReplayOption), PLATFORM_EXPORT(205, Set_ReplayOption),
    PLATFORM_EXPORT(206, Get_PaperString), PLATFORM_EXPORT(207, DoAutoRotate),
    PLATFORM_EXPORT(208, CopyPrintProperties), PLATFORM_EXPORT(220, CreateStruct),
    PLATFORM_EXPORT(221, GetStruct), PLATFORM_EXPORT(222, DestroyStruct),
    PLATFORM_EXPORT(300, QNDD_GetOrgDevMode), PLATFORM_EXPORT(301, QNDD_GetDrivInfo),
    PLATFORM_EXPORT(302, QNDD_GetCmdLevel), PLATFORM_EXPORT(303, QNDD_GetRange),
    PLATFORM_EXPORT(304, QNDD_GetData), PLATFORM_EXPORT(305, QNDD_SetData));
PLATFORM_DLL_MAIN(LibraryMain)

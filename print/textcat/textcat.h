// The string catalogue: printer-specific module and file names looked up by
// number, built per driver and language from the profile and language files
// in the system directory, or served from a registry cache.
#pragma once

#include "platform/win_types.h"

using FLNHANDLE = void*;

// Single-string ids the system asks for.
constexpr int FLNID_UI16DLL = 1;
constexpr int FLNID_HELPFILE = 3;
constexpr int FLNID_MODELDATA = 4;
constexpr int FLNID_DRIVERDLL = 15;
constexpr int FLNID_PHOTODATA = 17;
constexpr int FLNID_JOBCONTROL = 18;
constexpr int FLNID_PRINTPROPS = 19;
constexpr int FLNID_RESOURCE = 20;
constexpr int FLNID_CMDGEN = 21;
constexpr int FLNID_CMDGENINIT1 = 22;
constexpr int FLNID_CMDGENINIT2 = 23;
constexpr int FLNID_PREVIEW = 24;
constexpr int FLNID_WATERMARKDLL = 25;
constexpr int FLNID_USERDATA = 28;
// Plural-list ids.
constexpr int FLNPLURAL_CMDGEN = 1;

extern "C" {
// 0 and the handle stored; -1 on any failure (nothing stored).
int FLN32Create_Handle(FLNHANDLE* handle, LPCSTR printer_name, LPCSTR driver_name);
// The string of an id, owned by the handle; NULL when there is none.
LPSTR FLN32Get_String(FLNHANDLE handle, int id);
// A plural list (strings one after another, each with its NUL, then one more NUL)
// and its count; NULL when there is none. The count is set to 0 first.
LPSTR FLN32Get_pluralStrings(FLNHANDLE handle, int id, DWORD* count);
// Frees the catalogue; always 0.
int FLN32Delete_Handle(FLNHANDLE handle);
}

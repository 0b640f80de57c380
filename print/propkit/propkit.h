// propkit: the print-properties library. A print-properties handle holds one
// sheet's driver device mode, read from a print-properties file; callers ask
// it for replay options, page layouts, paper names and the information
// structures of the printer-command generator. The printer driver's settings
// dialogs read and change single driver-data items of a device mode.
// Exports are bound by ordinal from "propkit.DLL".
#pragma once

#include "platform/win_types.h"

extern "C" {

// Handles (ordinals 200-203, 208).
HGLOBAL CreatePrintProperties(LPCSTR path);                    // 200
BOOL ReleasePrintProperties(HGLOBAL handle);                   // 201
BOOL IsSameProperty(HGLOBAL a, HGLOBAL b, int mode);           // 202
int Get_DevModeProperty(HGLOBAL handle, LPVOID devmode);       // 203, always 494
HGLOBAL CopyPrintProperties(HGLOBAL handle);                   // 208

// Replay options (ordinals 204, 205): the option's size in bytes, or -1.
int Get_ReplayOption(HGLOBAL handle, int id, int variant, LPVOID out, int size);  // 204
int Set_ReplayOption(HGLOBAL handle, int id, int variant, LPVOID in, int size);   // 205

int Get_PaperString(HGLOBAL handle, int kind, LPSTR out, int size);  // 206
int DoAutoRotate(LPVOID target, LPVOID source);                      // 207: 494-byte device modes

// Information structures of the printer-command generator (ordinals 220-222).
LPVOID CreateStruct(HGLOBAL handle, int kind);                 // 220
BOOL GetStruct(HGLOBAL handle, int kind, LPVOID structure);    // 221
BOOL DestroyStruct(HGLOBAL handle, int kind, LPVOID structure);  // 222

// Driver-data items (ordinals 300-305); the context is the driver's block,
// whose signed WORD at byte 122 is the distance to the device mode and whose
// bytes from 128 hold the driver name.
BOOL QNDD_GetOrgDevMode(LPVOID context, LPVOID devmode);       // 300
int QNDD_GetDrivInfo(LPVOID context, LPVOID info);             // 301, 34
int QNDD_GetCmdLevel(LPVOID context, int item);                // 302
int QNDD_GetRange(LPVOID context, int item, LPVOID record);    // 303
int QNDD_GetData(LPVOID context, int item, LPVOID record);     // 304
int QNDD_SetData(LPVOID context, int item, LONG_PTR value);    // 305
}

namespace propkit {
// Replay option ids.
enum ReplayOptionId {
  kOutputType = 0, kRotationClass = 1, kPageGeometry = 2, kLayoutCount = 3, kPlacementTable = 4,
  kPageFileCopies = 5, kCopies = 7, kCollate = 8, kSourceSwitch = 9, kProgress = 10, kPreview = 11,
  kPhotoEnhance = 12, kPhotoParams = 13, kWatermarkPresent = 14, kWatermarkRecord = 15, kNoTopBottomMargins = 16,
  kMirror = 17, kWatermarkFilePath = 18, kSpoolEstimate = 19, kWatermarkLibraryPath = 20, kResourceLibraryPath = 21,
  kTurned = 22, kAutoRotated = 23, kAlwaysOne = 24
};
constexpr int kWatermarkRecordSize = 814;
constexpr int kPageInfoSize = 54;
constexpr int kJobInfoSize = 92;
constexpr int kColourSetSize = 32;
}  // namespace propkit

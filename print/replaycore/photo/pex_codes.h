// Result codes of the photo-enhancement engine's entries (0 is success).
#pragma once

namespace replaycore::photo {

constexpr int kPexOk = 0;
constexpr int kPexBadSourceLayout = 4;
constexpr int kPexBadDestinationLayout = 6;
constexpr int kPexOutOfMemory = 7;
constexpr int kPexNotSetUp = 10;
constexpr int kPexOutOfRange = 11;
constexpr int kPexMissingObject = 12;  // engine, group context or data library
constexpr int kPexMissingPointer = 13;
constexpr int kPexWrongState = 14;
constexpr int kPexBadResolution = 15;
constexpr int kPexNotOne = 16;
constexpr int kPexLayoutsDiffer = 17;
constexpr int kPexNothingToDo = 18;
constexpr int kPexNotReady = 19;
constexpr int kPexDeclined = 20;
constexpr int kPexMissingResource = 22;
constexpr int kPexBadScale = -1;

}  // namespace replaycore::photo

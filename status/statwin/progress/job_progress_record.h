// The latest progress of the job a status window follows, copied whole to the window.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

struct JobProgressRecord {
  std::uint32_t jobId;
  char documentName[64];  // item 1, its first 64 characters (NUL-terminated when shorter)
  std::uint16_t defaultSource;  // item 21
  std::uint16_t mediaType;
  std::uint16_t paperSize;
  std::uint32_t state;  // item 101: 1 printing, 0x11 paused (0x10 paused, 0x08 ending)
  std::uint32_t sheetsDone;
  std::uint32_t sheetsTotal;
  std::uint32_t progressDone;
  std::uint32_t progressTotal;
  BOOL remainingValid;  // item 104 was read
  std::uint32_t remainingSeconds;
};
static_assert(sizeof(JobProgressRecord) == 104, "the progress record is 104 bytes");

// Progress items of the job-queue program, and its commands.
enum JobProgressItem : DWORD {
  kItemDocumentName = 1,
  kItemJobId = 3,
  kItemPaper = 21,
  kItemState = 101,
  kItemSheets = 102,
  kItemProgress = 103,
  kItemRemaining = 104,
  kItemCommand = 201,
};
constexpr DWORD kCommandPause = 1;
constexpr DWORD kCommandResume = 2;
constexpr DWORD kCommandCancel = 3;
constexpr std::uint32_t kStatePaused = 0x10;
constexpr std::uint32_t kStateEnding = 0x08;

// The progress-channel library "progchan.dll": channels per (printer, port)
// on which a printing program announces jobs and publishes numbered progress
// items, and from which status windows in any process of the machine read
// them and write commands back.
//
// Writer side: PgCreate, PgOpen, PgSetItem, PgSignalItem, PgGetItem, PgClose,
// PgDestroy. Reader side: PgOpenReader, PgHasJobs, PgNextJob, PgBeginJob,
// PgGetItem, PgSetItem, PgJobAlive, PgEndJob, PgCloseReader. Handles are
// non-zero 32-bit values; 0 is failure, with the last error set.
#pragma once

#include "platform/win_types.h"

// Ordinals of the export table.
enum ProgchanOrdinal : WORD {
  kOrdinalPgCreate = 1,
  kOrdinalPgDestroy = 2,
  kOrdinalPgOpenReader = 3,
  kOrdinalPgCloseReader = 4,
  kOrdinalPgHasJobs = 5,
  kOrdinalPgOpen = 100,
  kOrdinalPgClose = 101,
  kOrdinalPgNextJob = 102,
  kOrdinalPgJobAlive = 103,
  kOrdinalPgSetItem = 200,
  kOrdinalPgSignalItem = 201,
  kOrdinalPgGetItem = 202,
  kOrdinalPgBeginJob = 300,
  kOrdinalPgEndJob = 301,
  // This stand-in's own: how often an item was signalled.
  kOrdinalPgGetItemSignals = 400,
};

// Item numbers the printing program publishes.
enum ProgressItem : DWORD {
  PROGITEM_DOCNAME = 1,
  PROGITEM_JOBINFO = 2,
  PROGITEM_JOBID = 3,
  PROGITEM_PAPER = 21,
  PROGITEM_STATE = 101,
  PROGITEM_SHEETS = 102,
  PROGITEM_PROGRESS = 103,
  PROGITEM_REMAINING = 104,
  PROGITEM_COMMAND = 201,
};

extern "C" {
DWORD PgCreate(LPCSTR printer, LPCSTR port, DWORD kind, DWORD reserved);
BOOL PgDestroy(DWORD channel);
// Announces a job on the channel; item 3 holds *spool_job_id.
DWORD PgOpen(DWORD channel, DWORD kind, const DWORD* spool_job_id);
BOOL PgClose(DWORD channel, DWORD job);
// `handle` is a channel or a reader. The item's size follows from its number.
BOOL PgSetItem(DWORD handle, DWORD job, DWORD item, LPCVOID data);
BOOL PgSignalItem(DWORD channel, DWORD job, DWORD item, DWORD value);
// Stores the item's size in *size_out and copies at most `size` bytes; a
// NULL buffer asks for the size alone. Item 201 read through the channel is
// consumed: each command is taken once.
BOOL PgGetItem(DWORD handle, DWORD job, DWORD item, LPVOID buffer, DWORD size, LPDWORD size_out);
BOOL PgGetItemSignals(DWORD handle, DWORD job, DWORD item, LPDWORD count);

// 0 while no channel exists for the printer and port.
DWORD PgOpenReader(LPCSTR printer, LPCSTR port, DWORD kind, LPCSTR data);
BOOL PgCloseReader(DWORD reader);
// Non-zero while jobs announced on the channel remain to be visited by PgNextJob.
BOOL PgHasJobs(DWORD reader);
DWORD PgNextJob(DWORD reader);
BOOL PgJobAlive(DWORD reader, DWORD job);
BOOL PgBeginJob(DWORD reader, DWORD job);
BOOL PgEndJob(DWORD reader, DWORD job);
}

// What the output thread tells the controller about delivery, so that a
// sheet's files are freed only once the spooler has its data: the bytes each
// record adds to the writer's document, the spooler's printed count, and the
// end of the document.
#pragma once

#include "output/output_control.h"
#include "output/port_writer.h"

namespace jobkeep {

// Writes one record and counts it into the document; false when the write failed.
inline bool WriteCounted(OutputControl& job, CPortWriter& writer, const BYTE* record, DWORD length) {
  if (!writer.Write(record, length)) return false;
  job.CountBytesTaken(length);
  return true;
}

// Passes the spooler's printed count of the writer's document on.
inline void ReportDelivered(OutputControl& job, CPortWriter& writer) {
  DWORD printed = 0;
  if (writer.PrintedCount(&printed)) job.NoteDelivered(printed);
}

// Ends the writer's document: a document ended normally is the spooler's to
// print whole even if this program dies; a cancelled one frees nothing.
inline void CloseDocument(OutputControl& job, CPortWriter& writer, bool cancelled) {
  const bool open = writer.job_id() != 0;
  // The sheets the port took before a cancel takes the rest back count as delivered.
  if (open && cancelled) ReportDelivered(job, writer);
  writer.Close();
  if (open) job.NoteDocumentEnded(!cancelled);
}

}  // namespace jobkeep

// The output thread: copies each pass's page data, record by record, to a
// port writer, repeating pages for copies while the header and trailer pass
// once, and still sending the trailer when the job is cancelled. It runs only
// for jobs whose port is not a file port.
#pragma once

#include <memory>
#include <string>

#include "output/output_control.h"
#include "output/port_writer.h"
#include "output/printing_data_reader.h"
#include "output/spool_io.h"

namespace jobkeep {

// Results of the sending steps.
constexpr WORD kSendDone = 0;
constexpr WORD kSendWriteFailed = 1;
constexpr WORD kSendCannotStart = 0x8000;

// The thread's body: serves one job between each output start and output
// done until the controller shuts down.
void OutputThreadProc(OutputControl& job, const SpoolIoSource& spool);

// A started writer of the kind the job asks for, or nullptr.
std::unique_ptr<CPortWriter> CreatePortWriter(OutputControl& job, const SpoolIoSource& spool);

// Pass mode: each pass is its own page-data document.
WORD SendSheets(OutputControl& job, CPortWriter& writer, const SpoolIoSource& spool);
WORD SendSheetPasses(OutputControl& job, CPortWriter& writer, const SpoolIoSource& spool);
WORD SendPass(OutputControl& job, CPortWriter& writer, const std::string& name, DWORD copies,
              const SpoolIoSource& spool);

// Copy-document mode: each job round (one run over all sheets) is one document.
WORD SendRounds(OutputControl& job, CPortWriter& writer, const SpoolIoSource& spool);
WORD StreamSheet(OutputControl& job, CPortWriter& writer, CPrintingDataReader& reader);
WORD DrainRound(OutputControl& job, CPortWriter& writer, CPrintingDataReader& reader);

}  // namespace jobkeep

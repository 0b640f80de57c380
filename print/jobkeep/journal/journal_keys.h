// Keys of a job journal and the ids the program stores them under.
#pragma once

#include <cstdint>
#include <string_view>

namespace jobkeep {

enum JournalKeyId : std::int16_t {
  kKeyHeader = 0,
  kKeySpoolPath = 1,
  kKeyPrinterName = 2,
  kKeyOutputFileName = 3,
  kKeyDrawObject = 4,
  kKeySpoolStartTime = 5,
  kKeySpoolEndTime = 6,
  kKeyEndOfJobHeader = 7,
  kKeyStartDocument = 10,
  kKeyDocumentName = 11,
  kKeySysSpoolDataType = 13,
  kKeySysPrintOption = 14,
  kKeyEndDocument = 15,
  kKeyStartSheet = 20,
  kKeyPrintSheetProperties = 21,
  kKeyDrawCommand = 22,
  kKeyDrawAttribute = 23,
  kKeyEndSheet = 24,
};

struct JOURNALKEY {
  std::string_view text;  // the length is part of the view, known at compile time
  std::int16_t id;
};

// Searched in this order; the first key that is a prefix of a line wins. Ends with id -1.
inline constexpr JOURNALKEY kJournalKeys[] = {
    {"QUARN JOURNAL", kKeyHeader},
    {"SpoolPath=", kKeySpoolPath},
    {"PrinterName=", kKeyPrinterName},
    {"OutputFileName=", kKeyOutputFileName},
    {"PrintSheetProperties=", kKeyPrintSheetProperties},
    {"DrawObject=", kKeyDrawObject},
    {"SpoolStartTime=", kKeySpoolStartTime},
    {"SpoolEndTime=", kKeySpoolEndTime},
    {"DocumentName=", kKeyDocumentName},
    {"SysSpoolDataType=", kKeySysSpoolDataType},
    {"SysPrintOption=", kKeySysPrintOption},
    {"DrawCommand=", kKeyDrawCommand},
    {"DrawAttribute=", kKeyDrawAttribute},
    {"StartDocument=", kKeyStartDocument},
    {"EndDocument=", kKeyEndDocument},
    {"StartSheet=", kKeyStartSheet},
    {"EndSheet=", kKeyEndSheet},
    {"EndOfJobHeader=", kKeyEndOfJobHeader},
    {"", -1},
};

inline constexpr std::string_view kJournalHeaderKey = "QUARN JOURNAL";
inline constexpr std::string_view kJournalVersion = "VF0300 VC0300";
// The header line of journals and deferred-deletion lists, without its line feed.
inline constexpr std::string_view kJournalHeaderLine = "QUARN JOURNAL VF0300 VC0300";
// The shortest header text accepted: "QUARN JOURNAL VF**** VC****".
inline constexpr std::size_t kJournalHeaderMinimum = 27;

}  // namespace jobkeep

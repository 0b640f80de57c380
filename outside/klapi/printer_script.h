// The script of the simulated printers, kept in the machine root as
// state/klapi.ini:
//
//   [library]
//   initialize = 0               ; result of KLInitialize
//   fail KLOpenChannel = -16     ; forced result of an entry
//   delay KLGetStatus = 50       ; milliseconds an entry waits before it answers
//   error KLGetStatus = 21       ; last error an entry leaves behind
//   hide = KLReceive KLSend      ; entries the library does not export
//   sequence KLInitialize = 1 -4 ; an entry's results in turn (it still does its work), then normal answers
//
//   [printer Demo Printer]       ; found by printer name, or by port name through "port"
//   port = LPT1:
//   device-id = MFG:DEMO;MDL:Demo 1000;CLS:PRINTER;
//   channel = 0x10010003 0x0004 1          ; type, flags, id
//   reply = @BDC ST\r\nST:00;ER:00;\f      ; status replies in turn, the last repeats
//   reply-delay = 2              ; size queries answering 0 before each reply is ready
//   reply-after = 1500           ; a reply is ready that many milliseconds (platform clock)
//                                ; after its request; the window set by option 4 is then
//                                ; posted WM_USER+2 with lParam = the channel
//   unreachable = yes            ; status and data requests answer -16 (the script is read
//                                ; again when it changes, so this may change while a caller runs)
//   receive = \x01\x02           ; data the printer sends, in turn
//
//   [port LPT2:]                 ; a device known only by its port
//
// Values may use the escapes \r \n \t \f \\ and \xHH, so a binary reply is written
// as reply = hbm\x00\x10... Comments begin with ';'
// or '#' at the start of a line.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace klapi {

struct ScriptedChannel {
  std::int32_t type = 0;
  WORD flags = 0;
  WORD id = 0;
};

struct ScriptedDevice {
  std::string name;  // printer name, or port name for a [port] section
  bool is_port_section = false;
  std::string port;
  std::string device_id;
  std::vector<ScriptedChannel> channels;
  std::vector<std::string> replies;
  std::vector<std::string> received_data;
  int reply_delay = 0;
  int reply_after_ms = -1;  // -1: replies follow reply-delay
  bool unreachable = false;
};

struct PrinterScript {
  std::optional<int> initialize_result;
  std::map<std::string, int> forced_results;  // entry name -> result
  std::map<std::string, int> delays_ms;       // entry name -> milliseconds
  std::map<std::string, std::vector<int>> sequences;  // entry name -> results of its next calls, in turn
  std::map<std::string, DWORD> last_errors;   // entry name -> last error it sets
  std::vector<std::string> hidden_entries;
  std::vector<ScriptedDevice> devices;

  // The device a caller names: by printer name (kind 1) or by port (kind 0),
  // without regard to case; nullptr when none.
  const ScriptedDevice* find(int name_kind, std::string_view name) const;
};

// Parses a script; on failure returns nullopt and a message naming the line.
std::optional<PrinterScript> ParsePrinterScript(std::string_view text, std::string& error);

// Decodes the escapes of a value; nullopt for a malformed escape.
std::optional<std::string> DecodeEscapes(std::string_view text);

}  // namespace klapi

codepage 1252
language 0x0409
# Stand-in for the model's English language resource library "modelres.DLL": the status
# window (102), the guide (103), the version box (104) and the monitoring
# preferences (100);
# the window's strings, tips, icons, guide pictures and guides. English texts
# and pictures of our own (drawn by modelart into this folder at build time).
dialog 100 0 0 250 230 "Monitoring Preferences" style DS_MODALFRAME|WS_POPUP|WS_CAPTION|WS_SYSMENU font 8 "MS Sans Serif"
  control static 220 7 7 180 9 "Notify me when the printer reports:"
  control "SysListView32" 200 7 18 180 74 "" style LVS_REPORT|LVS_SINGLESEL|LVS_SHOWSELALWAYS|WS_BORDER|WS_TABSTOP
  control button 203 193 18 50 14 "&Defaults" style WS_TABSTOP
  control static 201 7 98 10 10 "" style SS_ICON
  control button 202 22 98 150 10 "Play status &sounds" style BS_AUTOCHECKBOX|WS_TABSTOP
  control static 204 7 116 10 10 "" style SS_ICON
  control button 206 22 116 200 10 "Show an &icon in the task bar" style BS_AUTOCHECKBOX|WS_TABSTOP
  control static 221 22 129 120 9 "Icon:"
  control "SysListView32" 205 22 139 130 40 "" style LVS_SINGLESEL|LVS_SHOWSELALWAYS|WS_BORDER|WS_TABSTOP
  control static 222 160 129 60 9 "Preview:"
  control static 207 160 139 40 40 "" style SS_BITMAP
  control static 223 22 182 220 9 "A double click on the icon opens the status window."
  control button 208 7 196 236 10 "&Answer status requests from other computers" style BS_AUTOCHECKBOX|WS_TABSTOP
  control button 1 138 210 50 14 "OK" style BS_DEFPUSHBUTTON|WS_TABSTOP
  control button 2 193 210 50 14 "Cancel" style WS_TABSTOP
end
# The status window. Above frame 216: the simple and detailed views; the
# progress view uses the whole height and shows its own controls over them.
dialog 102 0 0 220 162 "Printer status" style DS_MODALFRAME|WS_POPUP|WS_CAPTION|WS_SYSMENU font 8 "MS Sans Serif"
  control static 210 7 7 73 53 ""
  control static 307 86 7 127 9 ""
  control edit 212 86 18 127 42 "" style ES_MULTILINE|ES_READONLY|WS_BORDER
  control static 241 86 66 94 9 "Help for this status:"
  control button 215 183 64 30 14 "&Help" style WS_TABSTOP
  control static 304 7 7 67 52 ""
  control static 300 80 7 133 9 ""
  control static 301 80 18 64 9 ""
  control static 302 148 18 65 9 ""
  control static 305 80 30 133 9 "" style WS_BORDER
  control button 303 80 42 46 14 "Details" style WS_TABSTOP
  control button 308 129 42 42 14 "Cancel" style WS_TABSTOP
  control button 309 174 42 39 14 "Pause" style WS_TABSTOP
  control button 317 7 60 67 14 "" style BS_OWNERDRAW|WS_TABSTOP
  control edit 306 80 58 133 16 "" style ES_MULTILINE|ES_READONLY|WS_BORDER
  control button 311 7 74 206 40 "Ink levels" style BS_GROUPBOX
  control "ModelInkMeter" 314 14 82 28 30 ""
  control "ModelInkMeter" 321 47 82 28 30 ""
  control "ModelInkMeter" 322 80 82 28 30 ""
  control "ModelInkMeter" 323 113 82 28 30 ""
  control "ModelInkMeter" 324 146 82 28 30 ""
  control "ModelInkMeter" 325 179 82 28 30 ""
  control button 310 123 116 90 14 "Cancel printing" style WS_TABSTOP
  control button 1 163 116 50 14 "Close" style BS_DEFPUSHBUTTON|WS_TABSTOP
  control static 216 0 134 220 1 "" style SS_ETCHEDHORZ
  control static 319 7 118 180 9 "Did you know?"
  control edit 318 7 129 180 28 "" style ES_MULTILINE|ES_READONLY|WS_BORDER
  control button 320 190 129 23 14 "?" style WS_TABSTOP
end
# The guide: picture, page text, Back, Next, Close and OK.
dialog 103 0 0 200 150 "Guide" style DS_MODALFRAME|WS_POPUP|WS_CAPTION|WS_SYSMENU font 8 "MS Sans Serif"
  control static 230 7 7 107 80 ""
  control static 231 7 92 186 30 ""
  control button 232 7 130 44 14 "< &Back" style WS_TABSTOP
  control button 233 55 130 44 14 "&Next >" style BS_DEFPUSHBUTTON|WS_TABSTOP
  control button 234 103 130 44 14 "&Close" style WS_TABSTOP
  control button 1 151 130 44 14 "OK" style WS_TABSTOP
end
# The version box: one line per component; a line without a version keeps its text.
dialog 104 0 0 200 96 "About the status window" style DS_MODALFRAME|WS_POPUP|WS_CAPTION|WS_SYSMENU font 8 "MS Sans Serif"
  control static 280 7 7 90 9 "Dispatcher:"
  control static 290 100 7 93 9 "(not found)"
  control static 281 7 20 90 9 "Status window:"
  control static 291 100 20 93 9 "(not found)"
  control static 282 7 33 90 9 "Port library:"
  control static 292 100 33 93 9 "(not found)"
  control static 283 7 46 90 9 "Receiver:"
  control static 293 100 46 93 9 "(not found)"
  control button 1 75 72 50 14 "OK" style BS_DEFPUSHBUTTON|WS_TABSTOP
end
string 1000 "5"
string 1001 "Printer errors"
string 1002 "Printer ready"
string 1003 "Communication errors"
string 1004 "Out of paper"
string 1005 "Ink ended"
string 1100 "Printer status"
string 1120 "Status change"
string 1121 "Notify"
string 1122 "On"
string 1123 "Off"
string 1131 "About the status window..."
string 1223 "The printer driver is not installed correctly. Install it again."
string 1224 "The port library is not installed."
string 1225 "The port library could not be started."
string 1226 "Other computers cannot ask this printer for its status while NWLINK is installed."
string 1227 "The printer connection was repaired."
string 1228 "The printer connection could not be repaired."
string 1229 "Restart the computer to finish the repair."
string 1230 "The printer connection is in use."
string 1231 "Another program uses the printer port."
string 1232 "Checking the printer connection..."
string 1233 "The printer port is in use by another program."
string 1234 "The printer port is not available."
string 1235 "The printer connection failed."
string 1236 "Printer status"
string 1360 "Monitoring Preferences"
string 1500 "Paper size"
string 1501 "A4"
string 1502 "Unknown paper"
string 1503 "Paper 4"
string 1504 "Paper 5"
string 1505 "Paper 6"
string 1506 "Paper 7"
string 1507 "Paper 8"
string 1508 "Paper 9"
string 1509 "Paper 10"
string 1510 "Paper 11"
string 1511 "Paper 12"
string 1512 "Paper 13"
string 1513 "Paper 14"
string 1514 "Paper 15"
string 1515 "Paper 16"
string 1516 "Paper 17"
string 1517 "Paper 18"
string 1518 "Paper 19"
string 1519 "Paper 20"
string 1520 "Paper 21"
string 1521 "Paper 22"
string 1522 "Paper 23"
string 1523 "Paper 24"
string 1524 "Paper 25"
string 1525 "Paper 26"
string 1526 "Paper 27"
string 1527 "Paper 28"
string 1528 "Paper 29"
string 1529 "Paper 30"
string 1530 "Paper 31"
string 1531 "Paper 32"
string 1532 "Paper 33"
string 1533 "Paper 34"
string 1534 "Paper 35"
string 1535 "Paper 36"
string 1536 "Paper 37"
string 1537 "Paper 38"
string 1538 "Paper 39"
string 1539 "Paper 40"
string 1540 "Paper 41"
string 1541 "Paper 42"
string 1542 "Paper 43"
string 1543 "Paper 44"
string 1544 "Paper 45"
string 1545 "Paper 46"
string 1546 "Paper 47"
string 1547 "Paper 48"
string 1548 "Paper 49"
string 1549 "Paper 50"
string 1550 "Paper 51"
string 1551 "Paper 52"
string 1552 "Paper 53"
string 1553 "Paper 54"
string 1554 "Paper 55"
string 1555 "Paper 56"
string 1556 "Paper 57"
string 1557 "Paper 58"
string 1558 "Paper 59"
string 1559 "Paper 60"
string 1560 "Media"
string 1561 "Plain paper"
string 1562 "Media 1"
string 1563 "Media 2"
string 1564 "Media 3"
string 1565 "Media 4"
string 1566 "Media 5"
string 1567 "Media 6"
string 1568 "Media 7"
string 1569 "Media 8"
string 1570 "Media 9"
string 1571 "Media 10"
string 1572 "Media 11"
string 1573 "Media 12"
string 1574 "Media 13"
string 1575 "Media 14"
string 1576 "Media 15"
string 1577 "Media 16"
string 1578 "Media 17"
string 1579 "Media 18"
string 1580 "Media 19"
string 1581 "Media 20"
string 1602 "Pause"
string 1603 "Resume"
string 1604 "Tips"
string 1700 "Sheet %d of %d"
string 1701 "Preparing..."
string 1702 "About %d minutes left"
string 1703 "About %d seconds left"
string 2001 "Checking the printer status..."
string 2002 "The printer status cannot be read."
string 2101 "Ready."
string 2102 "The printer did not answer."
string 2200 "3"
string 2300 "Keep the printer cover closed while printing."
string 2301 "Replace an ink cartridge as soon as the status window asks for it."
string 2302 "Clean the print head when lines go missing from your prints."
string 2400 "0x1A"
string 2401 "27"
string 2402 "0x1C"
string 3001 "Printing."
string 3002 "The printer is printing."
string 3003 "Printer message 3003."
string 3004 "The printer is ready."
string 3005 "The cover is open."
string 3006 "Paper jam."
string 3007 "The printer is warming up."
string 3008 "The print head is being cleaned."
string 3009 "Printer message 3009."
string 3010 "Out of paper."
string 3011 "An ink cartridge is empty."
string 3012 "The printer is paused."
string 3013 "Printer message 3013."
string 3014 "Service required."
string 3015 "Printer message 3015."
string 3016 "Printer message 3016."
string 3017 "Printer message 3017."
string 3018 "Ink is running low:"
string 3019 "Printer message 3019."
string 3020 "Printer message 3020."
string 3021 "Printer message 3021."
string 3022 "Printer message 3022."
string 3023 "Cancelling."
string 3024 "Ink has run out:"
string 3025 "This printer is not the model the window was opened for."
string 3026 "The printer is ready."
string 3027 "Printer message 3027."
string 3028 "Printer message 3028."
string 3029 "Printer message 3029."
string 3030 "Printer message 3030."
string 3031 "Printer message 3031."
string 3032 "Printer message 3032."
string 3033 "Printer message 3033."
string 3034 "Waiting for the printer."
string 3035 "Printer message 3035."
string 3036 "Drying."
string 3037 "Cooling down."
string 3038 "Printer message 3038."
string 3039 "Printer message 3039."
string 3040 "Printer message 3040."
string 3041 "Printer message 3041."
string 3042 "The paper tray is missing."
string 3043 "Load paper in the rear tray."
string 3044 "The cartridge is not installed."
string 3045 "Wrong cartridge."
string 3046 "Cartridge error."
string 3047 "Maintenance box almost full."
string 3048 "Maintenance box full."
string 3049 "Paper size mismatch."
string 3050 "Double-sided unit error."
string 3051 "Printer message 3051."
string 3052 " - black"
string 3053 " - cyan"
string 3054 " - magenta"
string 3055 " - yellow"
string 3056 " - light cyan"
string 3057 " - light magenta"
string 3058 "The printer status could not be read."
# Icons: window (621), tray (611, 612), marks (640), tips button (641), ink marks (700-702).
icon 611 "icon_611.ico"
icon 612 "icon_612.ico"
icon 621 "icon_621.ico"
icon 640 "icon_640.ico"
icon 641 "icon_641.ico"
icon 700 "icon_700.ico"
icon 701 "icon_701.ico"
icon 702 "icon_702.ico"
# Guide pictures: a cartridge going into the printer, step by step.
bitmap 420 "guide_420.bmp"
bitmap 421 "guide_421.bmp"
bitmap 422 "guide_422.bmp"
bitmap 423 "guide_423.bmp"
bitmap 424 "guide_424.bmp"
# The monitoring preferences: the items' state images (off, on) and the
# previews of the task-bar icon (none, icons 700, 701, 702).
bitmap 400 "prefs_400.bmp"
bitmap 500 "prefs_500.bmp"
bitmap 501 "prefs_501.bmp"
bitmap 502 "prefs_502.bmp"
bitmap 503 "prefs_503.bmp"
# The task-bar icon's menu: trayvigil puts the printer's name in place of the
# first item; 900 opens the status window, 901 the monitoring preferences.
menu 801
  popup "&Status"
    item "&Open status window" 900
    separator
    item "Monitoring &Preferences..." 901
  end
end
# Guides (11010 + help kind): three pages that replace a cartridge, and a
# single page.
string 4001 "Open the cover; wait for the holder."
string 4002 "Take the old cartridge out."
string 4003 "Push the new one in; close the cover."
string 4004 "Press the power button."
rcdata 11011 hex "0300a10f0300a4010200a20f000000000600a30f0100a7010d005265706c6163696e6720616e20696e6b2063617274726964676500"
rcdata 11012 hex "0100a40f0100a80109005475726e696e6720746865207072696e746572206f6e00"
fileversion 1.0.0.1
productversion 1.0.0.1
versionstring "ProductVersion" "1.00"

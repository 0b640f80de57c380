# The wizard's English language library: the page dialog and its texts.
language 0x0409
# The page: the text takes the placeholder's place (20301), the picture is
# drawn by the page into 20310; the controls 20102, 20103, 20300, 20302-20304
# and 20312-20316 are hidden on every page.
dialog 20000 0 0 300 142 "" style WS_POPUP|WS_CAPTION|WS_SYSMENU|DS_MODALFRAME font 8 "MS Sans Serif"
  control static 20301 7 7 160 108 "placeholder"
  control static 20310 172 7 121 108 "" style SS_OWNERDRAW
  control button 20101 176 122 56 14 "" style WS_TABSTOP
  control button 20100 237 122 56 14 "" style BS_DEFPUSHBUTTON|WS_TABSTOP
  control button 20102 7 122 40 14 "Help"
  control button 20103 51 122 40 14 "Print"
  control static 20300 7 7 40 8 "20300"
  control static 20302 7 17 40 8 "20302"
  control static 20303 7 27 40 8 "20303"
  control static 20304 7 37 40 8 "20304"
  control static 20312 172 7 40 8 "20312"
  control static 20313 172 17 40 8 "20313"
  control static 20314 172 27 40 8 "20314"
  control static 20315 172 37 40 8 "20315"
  control static 20316 172 47 40 8 "20316"
end
string 26003 "Replacing an Ink Cartridge"
string 26010 "The wizard's data file could not be opened."
string 26134 "The new ink cartridge is in place.\n\nThe printer now cleans its print head; this takes about a minute. Do not switch the printer off meanwhile.\n\nClick OK to close this wizard."
string 26135 "This wizard shows you, step by step, how to replace an ink cartridge of your printer.\n\nMake sure that the printer is switched on and that it is not printing.\n\nClick Next to begin."
string 26139 "Have a new ink cartridge of the right kind at hand.\n\nLeave it in its package until the wizard asks you to take it out.\n\nClick OK when you are ready."
string 26140 "Open the printer's front cover.\n\nThe cartridge holder moves to the middle of the printer by itself.\n\nClick Next when the holder has stopped."
string 26141 "Lift the empty cartridge up and out of the holder.\n\nDo not touch the print head or the copper contacts.\n\nClick Next when the holder is empty."
string 26142 "Take the new cartridge out of its package, remove the tape and press it into the holder until it clicks.\n\nThen close the front cover and click Next."
string 27501 "&Next >"
string 27502 "< &Back"
string 27503 "OK"
string 27508 "Cancel"

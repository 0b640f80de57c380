codepage 1252
language 0x0409
# Stand-in for the status programs' common language library "vigilres.DLL",
# named by "vigilhub.INI": the programs' messages. English texts of our own.
string 2000 "The printer status program could not be started."
string 2100 "The status window of this printer is already open."
string 2101 "The status window could not be opened."
string 2200 "The printer settings could not be read."
string 2201 "The printer settings could not be written."
string 2202 "The monitoring preferences could not be opened."
string 2203 "Restart the computer to apply the new settings."
string 2204 "The printer was removed."
fileversion 1.0.0.1
productversion 1.0.0.1
versionstring "ProductVersion" "1.00"

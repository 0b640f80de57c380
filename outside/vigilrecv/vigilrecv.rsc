codepage 1252
# Stand-in for the receiver program "vigilrecv.EXE": only its version is read.
fileversion 2.1.0.0
productversion 2.1.0.0
versionstring "FileDescription" "Printer status receiver"
versionstring "ProductVersion" "2.10"

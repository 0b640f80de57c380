codepage 1252
# statwin's own resources: its version block only; every text, dialog and
# picture of the window comes from the language library its caller names.
fileversion 3.0.0.2
productversion 3.0.0.2
versionstring "FileDescription" "Printer status window"
versionstring "ProductVersion" "3.00"

codepage 1252
# vigilhub's own resources: its version block only, which the status window's
# version box shows; every text of the status programs comes from their
# language libraries.
fileversion 3.0.0.2
productversion 3.0.0.2
versionstring "FileDescription" "Printer status dispatcher"
versionstring "ProductVersion" "3.00"

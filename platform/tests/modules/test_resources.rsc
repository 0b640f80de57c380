# The resource-only test library: string tables in two languages, data of a
# numbered and of a named custom type, a bitmap and a version.
language 0x0409
string 1 "Hello"
string 2 ""
string 17 "Second block"
string 100 "Tab\tQuote\"Hex\x41"
string 1000 "5"
string 65535 "Last"
resource 1001 1 file "pattern.bin"
resource 1001 2 hex "00 01 02 fe ff"
resource "Texture" "Grain" hex "0a0b0c"
rcdata 11010 hex "47 75 69 64 65"   # "Guide"
bitmap 210 "tiny.bmp"
fileversion 1.2.3.4
productversion 5.6.7.8
versionstring "CompanyName" "Inkhost Test"
versionstring "FileVersion" "1.2.3.4"
versionstring "ProductVersion" "5.6.7.8"

language 0x0407
string 1 "Hallo"
resource 1001 2 hex "de"

codepage 1252
# Tip strings for the tip-list tests.
string 2200 "3"
string 2300 "Tip 0"
string 2400 "100"
string 2301 "Tip 1"
string 2401 "101"
string 2302 "Tip 2"
string 2402 "102"
string 2201 "Extra tip"
string 2202 "0x10"

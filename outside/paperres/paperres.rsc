# Paper names by paper id, source names from 1500 and media names from 1100.
language 0x0409
string 1 "Letter 8 1/2 x 11 in"
string 9 "A4 210 x 297 mm"
string 11 "A5 148 x 210 mm"
string 256 "User Defined Size"
string 1100 "Plain Paper"
string 1101 "Photo Paper"
string 1500 "Auto Sheet Feeder"
string 1501 "Manual Feed"
string 1502 "Roll Paper"

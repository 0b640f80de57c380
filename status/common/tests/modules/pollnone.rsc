# A resource module without a poll interval, as the status window's own.
string 1 "no interval here"

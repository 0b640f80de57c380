# A resource module whose poll interval reads 1 second (too short).
string 1340 "1"

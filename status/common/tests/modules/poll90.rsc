# A resource module whose poll interval reads 90 seconds (too long).
string 1340 "90"

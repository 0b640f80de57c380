# A resource module whose poll interval reads 30 seconds.
string 1340 "30"

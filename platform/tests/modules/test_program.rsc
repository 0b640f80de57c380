# The platform test program's own resources.
string 7 "from the program"

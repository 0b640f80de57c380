# Resources of the first framework test library.
string 1 "first library"

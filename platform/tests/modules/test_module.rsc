# Resources of the test library.
string 42 "from the library"

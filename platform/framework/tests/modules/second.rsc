# Resources of the second framework test library.
string 1 "second library"

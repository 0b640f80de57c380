codepage 1252
# The dispatcher's strings for its tests.
string 2000 "Hub Test"
string 2201 "The window table cannot be used."
string 2202 "The library could not be loaded."
string 2203 "A file of the model is missing."
string 2204 "Loaded."

# The ui test program's own dialogs: a language library may lack any of them.
dialog 159 0 0 120 40 "From the program" style WS_POPUP|WS_CAPTION|WS_SYSMENU
end
dialog 160 0 0 120 40 "Program 160" style WS_POPUP|WS_CAPTION|WS_SYSMENU
end

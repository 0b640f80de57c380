# A language library that translates dialog 160 only.
dialog 160 0 0 120 40 "Língua 160" style WS_POPUP|WS_CAPTION|WS_SYSMENU
end

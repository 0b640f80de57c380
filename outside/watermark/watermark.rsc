# The watermark dialog: the entries, the chosen entry's position and size.
dialog 100 0 0 220 120 "Marca de Água" style DS_MODALFRAME|WS_POPUP|WS_CAPTION|WS_SYSMENU font 8 "MS Sans Serif"
  control static 1004 7 7 140 70 ""
  control static 1012 7 80 60 10 "Entrada"
  control edit 1001 70 78 40 12 "" style WS_BORDER|WS_TABSTOP
  control static 1010 154 7 60 10 "Posição"
  control edit 1002 154 18 40 12 "" style WS_BORDER|WS_TABSTOP
  control static 1011 154 36 60 10 "Tamanho (%)"
  control edit 1003 154 47 40 12 "" style WS_BORDER|WS_TABSTOP
  control button 1 7 98 50 14 "OK" style BS_DEFPUSHBUTTON|WS_TABSTOP
  control button 2 63 98 50 14 "Cancelar" style WS_TABSTOP
end

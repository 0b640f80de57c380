# Dialogs, menus, a toolbar, icons and cursors, in code page 1252.
codepage 1252
icon 101 "Iprinter.ico"
cursor 102 "Chand.cur"
dialog 159 0 0 180 60 "Pré-visualização" style WS_POPUP|WS_CAPTION|DS_MODALFRAME font 8 "MS Sans Serif"
  control static -1 7 7 160 16 "Fechar a pré-visualização?"
  control button 1 40 36 50 14 "Sim" style BS_DEFPUSHBUTTON|WS_TABSTOP
  control button 2 96 36 50 14 "Não" style WS_TABSTOP
  control edit 1007 7 20 60 12 "" style WS_BORDER|ES_AUTOHSCROLL exstyle WS_EX_CLIENTEDGE
  control "InkMeter" 1020 -4 0 30 50 ""
  control static 21 0 0 20 20 101 style SS_ICON
end
menu 801
  popup "&Ficheiro"
    item "&Abrir\tCtrl+A" 900 checked
    separator
    item "Sair" 901 grayed
  end
  item "Ajuda" 902 help
end
toolbar 128 16 15
  button 900
  separator
  button 901
end

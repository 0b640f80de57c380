# The test program's dialogs: a close confirmation and a window with a menu command.
dialog 159 0 0 180 60 "Pré-visualização de Impressão QUARN" style WS_POPUP|WS_VISIBLE|WS_CAPTION|WS_SYSMENU|DS_MODALFRAME
  control static -1 7 7 166 16 "Fechar a pré-visualização. Deseja imprimir o documento?"
  control button 1 36 36 50 14 "Sim" style BS_DEFPUSHBUTTON|WS_TABSTOP|WS_GROUP
  control button 2 94 36 50 14 "Não" style WS_TABSTOP
end
menu 801
  popup "Tray"
    item "Status" 900
    separator
    item "Preferences" 901
    item "Grayed" 902 grayed
  end
end

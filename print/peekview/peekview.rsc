codepage 1252
# The preview's resources: menus and toolbars 131 (with the watermark
# commands) and 168 (without), strings, the two dialogs, the list's page
# bitmaps, the start picture and the two cursors.

menu 131
  popup "&Ficheiro"
    item "&Imprimir Documento" 57607
    item "&Cancelar Tarefa de Impressão" 32817
  end
  popup "&Visualizar"
    popup "Mostrar &Barras de Ferramentas"
      item "&Normal" 32823 checked
      item "&Imprimir" 32824 checked
    end
    item "Área de &Impressão" 32792
    popup "&Zoom"
      item "Ajustar ao &Ecrã" 32794
      item "Zoom &Máximo" 32797
      item "&Ampliar" 32795
      item "&Reduzir" 32796
    end
    item "Página &Seguinte" 32805
    item "Página &Anterior" 32806
    item "Avançar &para" 32821
  end
  popup "&Opções de Impressão"
    item "&Anular Imprimir" 32813
    item "&Seleccione Imprimir" 32814
  end
  popup "&Marca de Água"
    item "&Propriedades" 32815
    item "&Repor" 57643
  end
  popup "&Ajuda"
    item "&Ajuda" 32818
  end
end

menu 168
  popup "&Ficheiro"
    item "&Imprimir Documento" 57607
    item "&Cancelar Tarefa de Impressão" 32817
  end
  popup "&Visualizar"
    popup "Mostrar &Barras de Ferramentas"
      item "&Normal" 32823 checked
      item "&Imprimir" 32824 checked
    end
    item "Área de &Impressão" 32792
    popup "&Zoom"
      item "Ajustar ao &Ecrã" 32794
      item "Zoom &Máximo" 32797
      item "&Ampliar" 32795
      item "&Reduzir" 32796
    end
    item "Página &Seguinte" 32805
    item "Página &Anterior" 32806
    item "Avançar &para" 32821
  end
  popup "&Opções de Impressão"
    item "&Anular Imprimir" 32813
    item "&Seleccione Imprimir" 32814
  end
  popup "&Ajuda"
    item "&Ajuda" 32818
  end
end

toolbar 131 21 18
  button 32822
  button 32802
  separator
  button 32794
  button 32797
  separator
  button 32792
  separator
  button 32815
  button 57643
  separator
  button 32806
  button 32805
end

toolbar 168 21 18
  button 32822
  button 32802
  separator
  button 32794
  button 32797
  separator
  button 32792
  separator
  button 32806
  button 32805
end

bitmap 131 "resources/view_buttons.bmp"
bitmap 168 "resources/view_buttons_plain.bmp"
bitmap 150 "resources/print_page.bmp"
bitmap 164 "resources/skip_page.bmp"
bitmap 167 "resources/start_picture.bmp"
cursor 143 "resources/zoom.cur"
cursor 166 "resources/no_drop.cur"

dialog 159 0 0 240 60 "Pré-visualização de Impressão QUARN" style WS_POPUP|WS_VISIBLE|WS_CAPTION|WS_SYSMENU|DS_MODALFRAME font 8 "MS Sans Serif"
  control static -1 7 7 226 16 "Fechar a pré-visualização. Deseja imprimir o documento?"
  control button 1 66 36 50 14 "Sim" style BS_DEFPUSHBUTTON|WS_TABSTOP|WS_GROUP
  control button 2 124 36 50 14 "Não" style WS_TABSTOP
end

dialog 165 0 0 180 54 "Pré-visualização de Impressão QUARN" style WS_POPUP|WS_VISIBLE|WS_CAPTION|WS_SYSMENU|DS_MODALFRAME font 8 "MS Sans Serif"
  control static -1 7 9 112 10 "Introduzir Número de Página:"
  control edit 1007 122 7 50 13 "" style WS_BORDER|ES_AUTOHSCROLL|WS_TABSTOP
  control button 1008 62 32 56 14 "Avançar para" style BS_DEFPUSHBUTTON|WS_TABSTOP
end

string 57607 "Imprimir o Documento\nImprimir Documento"
string 57643 "Repor predefinições de marcas de água\nRepor predefinições de marcas de água"
string 32792 "Apresentar/Desactivar Área de Impressão\nÁrea de Impressão Sim/Não"
string 32794 "Ajustar ao Ecrã\nAjustar ao Ecrã"
string 32795 "Ampliar"
string 32796 "Reduzir"
string 32797 "Zoom Máximo\nZoom Máximo"
string 32802 "Alterar Zoom\nZoom"
string 32805 "Página Seguinte\nPágina Seguinte"
string 32806 "Página Anterior\nPágina Anterior"
string 32813 "Retire as páginas seleccionadas da lista das páginas a serem impressas"
string 32814 "Junte as páginas seleccionadas à lista das páginas a serem impressas"
string 32815 "Propriedades de Marca de Água\nMarca de Água"
string 32817 "Cancelar Tarefa de Impressão\nCancelar Tarefa de Impressão"
string 32821 "Avançar para a página necessária"
string 32822 "Arrastar e Largar\nArrastar e Largar"
string 32823 "Activar/Desactivar Barra de Ferramentas Padrão"
string 32824 "Activar/Desactivar Barra de Ferramentas de Impressão "
string 32825 "Pré-visualização de Impressão"
string 32827 "página"
string 32828 "Pré-visualização de Impressão QUARN"
string 32829 "Total : "
string 32830 "Documento Terminado"
string 32831 "Cópias : "
string 32832 "Impressora : "
string 32833 "Página Actual : "
string 32834 "A ler documento..."
string 32835 "O sistema não consegue abrir o ficheiro de marca de água especificado."
string 32837 "Imprimir"
string 32838 "Cancelar"
string 32839 "Topo de página"
string 32840 "Fundo de página"
string 32841 "Continuação"

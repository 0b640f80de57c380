codepage 1252
# The wizard's Portuguese language library: the page dialog and its texts.
language 0x0816
# The page: the text takes the placeholder's place (20301), the picture is
# drawn by the page into 20310; the controls 20102, 20103, 20300, 20302-20304
# and 20312-20316 are hidden on every page.
dialog 20000 0 0 300 142 "" style WS_POPUP|WS_CAPTION|WS_SYSMENU|DS_MODALFRAME font 8 "MS Sans Serif"
  control static 20301 7 7 160 108 "placeholder"
  control static 20310 172 7 121 108 "" style SS_OWNERDRAW
  control button 20101 176 122 56 14 "" style WS_TABSTOP
  control button 20100 237 122 56 14 "" style BS_DEFPUSHBUTTON|WS_TABSTOP
  control button 20102 7 122 40 14 "Ajuda"
  control button 20103 51 122 40 14 "Imprimir"
  control static 20300 7 7 40 8 "20300"
  control static 20302 7 17 40 8 "20302"
  control static 20303 7 27 40 8 "20303"
  control static 20304 7 37 40 8 "20304"
  control static 20312 172 7 40 8 "20312"
  control static 20313 172 17 40 8 "20313"
  control static 20314 172 27 40 8 "20314"
  control static 20315 172 37 40 8 "20315"
  control static 20316 172 47 40 8 "20316"
end
string 26003 "Substituir um Tinteiro"
string 26010 "Não foi possível abrir o ficheiro de dados do assistente."
string 26134 "O novo tinteiro está instalado.\n\nA impressora limpa agora a cabeça de impressão; isto demora cerca de um minuto. Não desligue a impressora entretanto.\n\nClique em OK para fechar este assistente."
string 26135 "Este assistente mostra-lhe, passo a passo, como substituir um tinteiro da sua impressora.\n\nVerifique se a impressora está ligada e se não está a imprimir.\n\nClique em Seguinte para começar."
string 26139 "Tenha à mão um tinteiro novo do tipo correcto.\n\nDeixe-o na embalagem até o assistente lhe pedir que o retire.\n\nClique em OK quando estiver pronto."
string 26140 "Abra a tampa frontal da impressora.\n\nO suporte dos tinteiros desloca-se sozinho para o meio da impressora.\n\nClique em Seguinte quando o suporte parar."
string 26141 "Levante o tinteiro vazio e retire-o do suporte.\n\nNão toque na cabeça de impressão nem nos contactos de cobre.\n\nClique em Seguinte quando o suporte estiver vazio."
string 26142 "Retire o tinteiro novo da embalagem, remova a fita e pressione-o no suporte até encaixar.\n\nDepois feche a tampa frontal e clique em Seguinte."
string 27501 "&Seguinte >"
string 27502 "< &Anterior"
string 27503 "OK"
string 27508 "Cancelar"

codepage 1252
language 0x0816
# Stand-in for the status programs' Portuguese common language library
# "vigilptg.DLL", named by "vigilhub.INI" beside vigilres.DLL: the same
# messages in Portuguese.
string 2000 "Não foi possível iniciar o programa de estado da impressora."
string 2100 "A janela de estado desta impressora já está aberta."
string 2101 "Não foi possível abrir a janela de estado."
string 2200 "Não foi possível ler as definições da impressora."
string 2201 "Não foi possível gravar as definições da impressora."
string 2202 "Não foi possível abrir as preferências de monitorização."
string 2203 "Reinicie o computador para aplicar as novas definições."
string 2204 "A impressora foi removida."
fileversion 1.0.0.1
productversion 1.0.0.1
versionstring "ProductVersion" "1.00"

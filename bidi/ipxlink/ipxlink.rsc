codepage 932
# The provider's one string: the message shown when Windows Sockets cannot be started.
language 0x0411
string 101 "Windows Sockets を初期化できませんでした。"

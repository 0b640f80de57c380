codepage 932
string 1 "ページ"
dialog 2 0 0 10 10 "ペ"
end

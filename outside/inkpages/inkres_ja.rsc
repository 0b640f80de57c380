codepage 932
# The wizard's Japanese language library: the page dialog and its texts.
language 0x0411
# The page: the text takes the placeholder's place (20301), the picture is
# drawn by the page into 20310; the controls 20102, 20103, 20300, 20302-20304
# and 20312-20316 are hidden on every page.
dialog 20000 0 0 300 142 "" style WS_POPUP|WS_CAPTION|WS_SYSMENU|DS_MODALFRAME font 8 "MS Sans Serif"
  control static 20301 7 7 160 108 "placeholder"
  control static 20310 172 7 121 108 "" style SS_OWNERDRAW
  control button 20101 176 122 56 14 "" style WS_TABSTOP
  control button 20100 237 122 56 14 "" style BS_DEFPUSHBUTTON|WS_TABSTOP
  control button 20102 7 122 40 14 "Help"
  control button 20103 51 122 40 14 "Print"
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
string 26003 "インクカートリッジの交換"
string 26010 "ウィザードのデータファイルを開けません。"
string 26134 "新しいインクカートリッジが取り付けられました。\n\nOK をクリックしてウィザードを閉じてください。"
string 26135 "このウィザードでは、インクカートリッジの交換手順を順に説明します。\n\nプリンタの電源が入っていることを確認し、次へをクリックしてください。"
string 26139 "新しいインクカートリッジを用意してください。\n\n準備ができたら OK をクリックしてください。"
string 26140 "プリンタの前カバーを開けてください。\n\nホルダーが止まったら次へをクリックしてください。"
string 26141 "空のカートリッジをホルダーから取り出してください。\n\n取り出したら次へをクリックしてください。"
string 26142 "新しいカートリッジをホルダーに押し込み、前カバーを閉じてください。\n\n次へをクリックしてください。"
string 27501 "次へ(&N) >"
string 27502 "< 戻る(&B)"
string 27503 "OK"
string 27508 "キャンセル"

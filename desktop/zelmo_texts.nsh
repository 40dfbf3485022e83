; SPDX-License-Identifier: MIT
; The installer's own texts in zelmo's six languages, included by zelmo.nsi
; (as UTF-8) after its MUI_LANGUAGE lines. The Settings window's name is the
; one zelmo itself shows in that language.

LangString SEC_AUTOSTART ${LANG_ENGLISH} "Start zelmo when I log in"
LangString SEC_AUTOSTART ${LANG_SIMPCHINESE} "登录时启动 zelmo"
LangString SEC_AUTOSTART ${LANG_JAPANESE} "ログイン時に zelmo を起動する"
LangString SEC_AUTOSTART ${LANG_RUSSIAN} "Запускать zelmo при входе в систему"
LangString SEC_AUTOSTART ${LANG_FRENCH} "Démarrer zelmo à l’ouverture de session"
LangString SEC_AUTOSTART ${LANG_GERMAN} "zelmo beim Anmelden starten"

LangString DESC_PROGRAM ${LANG_ENGLISH} "zelmo, the focus timer in the system tray, and zelmoctl for the command line, with a shortcut in the Start menu."
LangString DESC_PROGRAM ${LANG_SIMPCHINESE} "zelmo（系统托盘中的专注计时器）和命令行工具 zelmoctl，以及“开始”菜单中的快捷方式。"
LangString DESC_PROGRAM ${LANG_JAPANESE} "zelmo（システム トレイの集中タイマー）とコマンド ライン用の zelmoctl、スタート メニューのショートカット。"
LangString DESC_PROGRAM ${LANG_RUSSIAN} "zelmo, таймер концентрации в области уведомлений, и zelmoctl для командной строки, с ярлыком в меню «Пуск»."
LangString DESC_PROGRAM ${LANG_FRENCH} "zelmo, le minuteur de concentration de la zone de notification, et zelmoctl pour la ligne de commande, avec un raccourci dans le menu Démarrer."
LangString DESC_PROGRAM ${LANG_GERMAN} "zelmo, der Fokus-Timer im Infobereich, und zelmoctl für die Befehlszeile, mit einer Verknüpfung im Startmenü."

LangString DESC_AUTOSTART ${LANG_ENGLISH} "zelmo starts each time you log in to Windows. Its Settings window can change this later."
LangString DESC_AUTOSTART ${LANG_SIMPCHINESE} "每次登录 Windows 时启动 zelmo。以后可在 zelmo 的“设置”窗口中更改。"
LangString DESC_AUTOSTART ${LANG_JAPANESE} "Windows にログインするたびに zelmo を起動します。後から zelmo の「設定」で変更できます。"
LangString DESC_AUTOSTART ${LANG_RUSSIAN} "zelmo будет запускаться при каждом входе в Windows. Позже это можно изменить в окне «Настройки» zelmo."
LangString DESC_AUTOSTART ${LANG_FRENCH} "zelmo démarre à chaque ouverture de session Windows. La fenêtre « Paramètres » de zelmo permet de changer cela plus tard."
LangString DESC_AUTOSTART ${LANG_GERMAN} "zelmo startet bei jeder Anmeldung an Windows. Im Fenster „Einstellungen“ von zelmo lässt sich das später ändern."

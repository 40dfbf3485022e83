#!/usr/bin/env bash
# Without a tray host: the ten-line message on standard error, the critical box,
# exit status 2 once the box is dismissed, and no data directory.
set -euo pipefail
zelmo=$1
source "$(dirname "$0")/lib.sh"

start_zelmo "$zelmo"
box=$(wait_for_window "zelmo：无法显示菜单栏图标") || fail "no message box appeared"
screenshot no_tray_box
xdotool windowactivate --sync "$box" key --clearmodifiers Return 2>/dev/null || xdotool key Return
status=0
wait_for_exit "$pid" 20 || status=$?
[[ $status == 2 ]] || fail "exit status $status, expected 2"

expected=$'系统托盘（菜单栏图标）不可用，无法显示右上角图标。\n\n常见原因：\n- 不是在本机图形界面会话里启动（例如 SSH/CI/launchd 无 Aqua）\n- macOS 系统设置把菜单栏图标隐藏到了控制中心/自动隐藏菜单栏\n\n你可以尝试：\n- 确认进程运行在当前用户的桌面会话中\n- 系统设置 → 控制中心：检查“菜单栏项目”的显示策略\n- 先退出所有正在运行的 zelmo 进程后再启动一次'
actual=$(cat "$ZELMO_E2E_HOME/stderr")
[[ "$actual" == "$expected" ]] || fail "standard error was:"$'\n'"$actual"
[[ ! -e "$XDG_DATA_HOME/zelmo-tray-timer" ]] || fail "a data directory was created"
echo "PASS: no tray -> status 2, message, no data directory"

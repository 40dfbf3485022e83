#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A small StatusNotifierItem host, and the checks run against the item it hosts.

    sni_host.py READY_FILE I18N_JSON OUT_DIR
    sni_host.py --watcher-only READY_FILE

Owns org.kde.StatusNotifierWatcher on the session bus (with a host registered,
so that Qt takes the StatusNotifierItem path), writes READY_FILE once it does,
and then waits for zelmo's item. It checks what a panel would show: the icon's
pixels, the tooltip, the menu over com.canonical.dbusmenu, and, after
Activate has started a one-minute focus, the notification that reached the
notification daemon (read with `dunstctl`). Prints PASS or FAIL lines; the exit
status is 0 only when every check passed. With --watcher-only it serves the
watcher alone until it is killed.
"""

import asyncio
import json
import os
import subprocess
import sys
import time

from dbus_next import BusType, Variant
from dbus_next.aio import MessageBus
from dbus_next.service import PropertyAccess, ServiceInterface, dbus_property, method, signal

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"

IDLE = (0xFF, 0xA6, 0x31)
FOCUS = (0xD7, 0x26, 0x3D)

# Source texts of the ten menu entries in display order, after the line that
# tells the state, and which of them act on a phase (disabled while idle):
# pause and five more minutes.
MENU = ["终止时钟", "暂停", "延长 5 分钟", "开始集中精力", "开始短暂休息", "开始长时间休息",
        "重新开始zelmo循环", "打开历史记录", "设置...", "退出"]
PHASE_ENTRIES = (1, 2)


class Failure(Exception):
    pass


class Watcher(ServiceInterface):
    """The registry panels keep of tray items and hosts."""

    def __init__(self):
        super().__init__(WATCHER)
        self.items = []
        self.item_registered = asyncio.Event()

    @method()
    def RegisterStatusNotifierItem(self, service: "s"):
        if service not in self.items:
            self.items.append(service)
        self.StatusNotifierItemRegistered(service)
        self.item_registered.set()

    @method()
    def RegisterStatusNotifierHost(self, service: "s"):
        pass

    @dbus_property(access=PropertyAccess.READ)
    def RegisteredStatusNotifierItems(self) -> "as":
        return self.items

    @dbus_property(access=PropertyAccess.READ)
    def IsStatusNotifierHostRegistered(self) -> "b":
        return True

    @dbus_property(access=PropertyAccess.READ)
    def ProtocolVersion(self) -> "i":
        return 0

    @signal()
    def StatusNotifierItemRegistered(self, service) -> "s":
        return service

    @signal()
    def StatusNotifierItemUnregistered(self, service) -> "s":
        return service

    @signal()
    def StatusNotifierHostRegistered(self):
        pass


def check(condition, what):
    if not condition:
        raise Failure(what)
    print("ok:", what, flush=True)


def colour_share(pixmaps, colour, tolerance=40):
    """Share of the largest pixmap's opaque-ish pixels near `colour` (ARGB32, network order)."""
    width, height, data = max(pixmaps, key=lambda p: p[0] * p[1])
    data = bytes(data)
    if width <= 0 or len(data) != width * height * 4:
        return 0.0
    near = 0
    for i in range(0, len(data), 4):
        a, r, g, b = data[i], data[i + 1], data[i + 2], data[i + 3]
        if a > 200 and max(abs(r - colour[0]), abs(g - colour[1]), abs(b - colour[2])) <= tolerance:
            near += 1
    return near / (width * height)


def save_pixmap(pixmaps, path):
    """Keeps the icon as a PAM file, for a look after a failure."""
    width, height, data = max(pixmaps, key=lambda p: p[0] * p[1])
    data = bytes(data)
    rgba = bytearray()
    for i in range(0, len(data), 4):
        rgba += bytes((data[i + 1], data[i + 2], data[i + 3], data[i]))
    header = f"P7\nWIDTH {width}\nHEIGHT {height}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
    with open(path, "wb") as f:
        f.write(header.encode() + bytes(rgba))


def tooltip_text(tooltip):
    # (icon name, icon pixmaps, title, description): the text is the title,
    # with the description below it when there is one.
    _, _, title, description = tooltip
    return title if not description else title + "\n" + description


def menu_entries(layout):
    """(label, enabled) of the non-separator entries of a GetLayout result."""
    _, (_, _, children) = layout
    entries = []
    for child in children:
        _, props, _ = child.value
        if props.get("type", Variant("s", "")).value == "separator":
            continue
        if not props.get("visible", Variant("b", True)).value:
            continue
        entries.append((props["label"].value, props.get("enabled", Variant("b", True)).value))
    return entries


async def wait_until(probe, seconds, interval=0.2):
    """Calls the coroutine `probe` until it gives a true value; returns the last value."""
    deadline = time.monotonic() + seconds
    while True:
        value = await probe()
        if value or time.monotonic() > deadline:
            return value
        await asyncio.sleep(interval)


def dunst_history():
    out = subprocess.run(["dunstctl", "history"], capture_output=True, text=True, check=True).stdout
    entries = json.loads(out)["data"][0] if out.strip() else []
    return [(e["summary"]["data"], e["body"]["data"], e["appname"]["data"]) for e in entries]


async def run_checks(bus, watcher, texts, out_dir):
    t = lambda source: texts.get(source, source)

    try:
        await asyncio.wait_for(watcher.item_registered.wait(), 20)
    except asyncio.TimeoutError:
        raise Failure("no StatusNotifierItem registered with the watcher")
    service = watcher.items[0]
    print("ok: an item registered:", service, flush=True)
    if "/" in service:
        service, path = service.split("/", 1)
        path = "/" + path
    else:
        path = "/StatusNotifierItem"

    intro = await bus.introspect(service, path)
    obj = bus.get_proxy_object(service, path, intro)
    item = obj.get_interface(ITEM_IFACE)

    pixmaps = await item.get_icon_pixmap()
    check(len(pixmaps) > 0, "IconPixmap holds an image")
    save_pixmap(pixmaps, os.path.join(out_dir, "icon_idle.pam"))
    share = colour_share(pixmaps, IDLE)
    check(share > 0.15, f"the idle icon is the orange tomato ({share:.2f} of its pixels)")

    # The fresh home has no history: today's line counts nothing yet.
    today = t("今天：{count} 个专注，{minutes} 分钟").replace("{count}", "0").replace("{minutes}", "0")
    idle_tip = "\n".join([t("zelmo（{phase}）").replace("{phase}", t("空闲")),
                          t("下一阶段：{next}").replace("{next}", t("集中精力")), today])
    tip = tooltip_text(await item.get_tool_tip())
    check(tip == idle_tip, f"the idle tooltip reads {tip!r}")

    menu_path = await item.get_menu()
    menu_obj = bus.get_proxy_object(service, menu_path, await bus.introspect(service, menu_path))
    menu = menu_obj.get_interface(MENU_IFACE)
    labels = [t(source) for source in MENU]

    async def entries_now():
        await menu.call_about_to_show(0)
        return menu_entries(await menu.call_get_layout(0, -1, []))

    # The first line, not clickable, says what the tooltip says, for hosts
    # that show no tooltip (GNOME's AppIndicator extension).
    idle_line = t("{phase}，下一阶段：{next}").replace("{phase}", t("空闲")).replace("{next}", t("集中精力"))
    entries = await entries_now()
    check(entries[:1] == [(idle_line + " · " + today, False)], f"the menu's first line tells the idle state: {entries}")
    entries = entries[1:]
    check([label for label, _ in entries] == labels, f"the menu has the ten entries: {entries}")
    check([enabled for _, enabled in entries] == [i not in PHASE_ENTRIES for i in range(len(MENU))],
          "while idle only the pause and five-more-minutes entries are disabled")

    await item.call_activate(0, 0)
    started = time.monotonic()

    running_tip = "\n".join([t("zelmo（{phase}）").replace("{phase}", t("集中精力")),
                             t("剩余：{minutes} 分钟").replace("{minutes}", "1"),
                             t("下一阶段：{next}").replace("{next}", t("短暂休息")), today])

    async def tip_now():
        text = tooltip_text(await item.get_tool_tip())
        return text if text == running_tip else None

    check(await wait_until(tip_now, 10), "Activate started a focus: the running tooltip is shown")

    async def focus_icon():
        p = await item.get_icon_pixmap()
        return p if colour_share(p, FOCUS) > 0.15 else None

    focus_pixmaps = await wait_until(focus_icon, 10)
    check(focus_pixmaps, "the icon turned into the red tomato")
    save_pixmap(focus_pixmaps, os.path.join(out_dir, "icon_focus.pam"))

    running_line = t("{phase}，剩余 {minutes} 分钟").replace("{phase}", t("集中精力")).replace("{minutes}", "1")
    entries = await entries_now()
    check(entries[:1] == [(running_line + " · " + today, False)],
          f"the menu's first line tells the running focus: {entries}")
    entries = entries[1:]
    check([label for label, _ in entries] == labels and all(e for _, e in entries),
          "while running all ten entries are enabled")

    title = t("第{n}/{total}次集中精力").replace("{n}", "1").replace("{total}", "4")
    message = t("下一阶段：{next}").replace("{next}", t("短暂休息"))

    async def notified():
        # A notification joins the history once it is closed.
        subprocess.run(["dunstctl", "close-all"], check=False)
        return [h for h in dunst_history() if h[0] == title]

    shown = await wait_until(notified, 100 - (time.monotonic() - started), interval=1)
    if not shown:
        raise Failure(f"no notification titled {title!r} reached the daemon: {dunst_history()}")
    elapsed = time.monotonic() - started
    check(elapsed > 55, f"the notification came at the end of the minute ({elapsed:.0f} s)")
    check(shown[0][1] == message, f"its message reads {shown[0][1]!r}")

    async def idle_icon():
        return colour_share(await item.get_icon_pixmap(), IDLE) > 0.15

    check(await wait_until(idle_icon, 10), "the icon is the orange tomato again")


async def serve_watcher_only(ready_file):
    """Only the watcher with a host registered: enough for Qt to offer a tray."""
    bus = await MessageBus(bus_type=BusType.SESSION).connect()
    bus.export("/StatusNotifierWatcher", Watcher())
    await bus.request_name(WATCHER)
    await bus.request_name(f"org.kde.StatusNotifierHost-{os.getpid()}")
    with open(ready_file, "w") as f:
        f.write("ready\n")
    await asyncio.Event().wait()


async def main():
    if sys.argv[1] == "--watcher-only":
        await serve_watcher_only(sys.argv[2])
        return 0
    ready_file, i18n_file, out_dir = sys.argv[1:4]
    with open(i18n_file, encoding="utf-8") as f:
        texts = json.load(f)
    os.makedirs(out_dir, exist_ok=True)

    bus = await MessageBus(bus_type=BusType.SESSION).connect()
    watcher = Watcher()
    bus.export("/StatusNotifierWatcher", watcher)
    await bus.request_name(WATCHER)
    await bus.request_name(f"org.kde.StatusNotifierHost-{os.getpid()}")
    with open(ready_file, "w") as f:
        f.write("ready\n")

    try:
        await run_checks(bus, watcher, texts, out_dir)
    except Failure as failure:
        print("FAIL:", failure, flush=True)
        return 1
    print("PASS: StatusNotifierItem icon, tooltip, menu and notification", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))

#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A notification server test double on the session bus.

    notification_server.py [--behaviour=NAME] [--delay=SECONDS] READY_FILE LOG_FILE [CAPABILITY...]

Owns org.freedesktop.Notifications and answers as a notification daemon
would, with the given capabilities, or as a faulty one would by NAME:

    at_once       answers at once (the default)
    slow_notify   shows a notification at once but answers Notify after
                  --delay seconds (4 unless given)
    never         answers neither GetCapabilities nor Notify
    error         answers every call with an error
    dies_in_notify  answers GetCapabilities, and exits inside Notify
                  without an answer (that call is not logged)
    replaceable   as at_once, and lets a second server take the name
    replace       as at_once, and takes the name from the server that has it
 Every call is appended to LOG_FILE as one
JSON object per line, with all its arguments; each hint keeps its D-Bus
signature, and the image-data hint is summed up (size, layout, and the share
of its pixels in each of the tomato's colours: orange, red, green). Writes READY_FILE once it
owns the name.

The test drives it through a second interface on the same object,
org.zelmo.TestServer: InvokeAction(id, key) and Close(id, reason) emit
ActionInvoked and NotificationClosed as the server, that is from the owner
of the name.
"""

import asyncio
import json
import os
import sys
import time

from dbus_next import BusType, DBusError, NameFlag
from dbus_next.aio import MessageBus
from dbus_next.service import ServiceInterface, method, signal

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
# The tomato's colours: idle, after a focus, after a break.
COLOURS = {"orange": (0xFF, 0xA6, 0x31), "red": (0xD7, 0x26, 0x3D), "green": (0x2E, 0x8B, 0x57)}


def image_summary(value):
    width, height, rowstride, has_alpha, bits, channels, data = value
    data = bytes(data)
    near = dict.fromkeys(COLOURS, 0)
    for y in range(height):
        row = data[y * rowstride:(y + 1) * rowstride]
        for x in range(width):
            pixel = row[x * channels:x * channels + 3]
            alpha = row[x * channels + 3] if channels == 4 else 255
            if alpha <= 200:
                continue
            for name, colour in COLOURS.items():
                if max(abs(p - c) for p, c in zip(pixel, colour)) <= 40:
                    near[name] += 1
    summary = {"width": width, "height": height, "rowstride": rowstride, "has_alpha": has_alpha,
               "bits_per_sample": bits, "channels": channels, "length": len(data)}
    summary.update({name: round(n / max(1, width * height), 3) for name, n in near.items()})
    return summary


class Log:
    def __init__(self, path):
        self.path = path

    def write(self, record):
        record["time"] = time.time()
        with open(self.path, "a", encoding="utf-8") as f:
            f.write(json.dumps(record, ensure_ascii=False) + "\n")


class Notifications(ServiceInterface):
    def __init__(self, log, capabilities, behaviour, delay):
        super().__init__(NAME)
        self.log = log
        self.caps = capabilities
        self.behaviour = behaviour
        self.delay = delay
        self.last_id = 0

    async def misbehave(self):
        if self.behaviour == "never":
            await asyncio.Future()
        if self.behaviour == "error":
            raise DBusError("org.freedesktop.DBus.Error.Failed", "refused")

    @method()
    async def GetCapabilities(self) -> "as":
        self.log.write({"call": "GetCapabilities"})
        await self.misbehave()
        return self.caps

    @method()
    def GetServerInformation(self) -> "ssss":
        return ["zelmo-test-double", "zelmo", "1.0", "1.2"]

    @method()
    async def Notify(self, app_name: "s", replaces_id: "u", app_icon: "s", summary: "s", body: "s",
               actions: "as", hints: "a{sv}", expire_timeout: "i") -> "u":
        if self.behaviour == "dies_in_notify":
            os._exit(1)
        if replaces_id:
            nid = replaces_id
        else:
            self.last_id += 1
            nid = self.last_id
        recorded = {}
        for key, variant in hints.items():
            value = image_summary(variant.value) if key == "image-data" else variant.value
            recorded[key] = {"signature": variant.signature, "value": value}
        self.log.write({"call": "Notify", "id": nid, "app_name": app_name, "replaces_id": replaces_id,
                        "app_icon": app_icon, "summary": summary, "body": body, "actions": actions,
                        "hints": recorded, "expire_timeout": expire_timeout})
        await self.misbehave()
        if self.behaviour == "slow_notify":
            await asyncio.sleep(self.delay)
        return nid

    @method()
    def CloseNotification(self, nid: "u"):
        self.log.write({"call": "CloseNotification", "id": nid})
        self.NotificationClosed(nid, 3)

    @signal()
    def ActionInvoked(self, nid, key) -> "us":
        return [nid, key]

    @signal()
    def NotificationClosed(self, nid, reason) -> "uu":
        return [nid, reason]


class Control(ServiceInterface):
    def __init__(self, server):
        super().__init__("org.zelmo.TestServer")
        self.server = server

    @method()
    def InvokeAction(self, nid: "u", key: "s"):
        self.server.log.write({"call": "(test) ActionInvoked", "id": nid, "key": key})
        self.server.ActionInvoked(nid, key)

    @method()
    def Close(self, nid: "u", reason: "u"):
        self.server.NotificationClosed(nid, reason)


async def main():
    args = sys.argv[1:]
    behaviour = "at_once"
    delay = 4.0
    while args and args[0].startswith("--"):
        option, _, value = args.pop(0).partition("=")
        if option == "--behaviour":
            behaviour = value
        elif option == "--delay":
            delay = float(value)
        else:
            sys.exit(f"notification_server.py: unknown option {option}")
    ready_file, log_file = args[:2]
    server = Notifications(Log(log_file), args[2:], behaviour, delay)
    bus = await MessageBus(bus_type=BusType.SESSION).connect()
    bus.export(PATH, server)
    bus.export(PATH, Control(server))
    flags = {"replaceable": NameFlag.ALLOW_REPLACEMENT, "replace": NameFlag.REPLACE_EXISTING}
    await bus.request_name(NAME, flags.get(behaviour, NameFlag.NONE))
    with open(ready_file, "w") as f:
        f.write("ready\n")
    await bus.wait_for_disconnect()


if __name__ == "__main__":
    asyncio.run(main())

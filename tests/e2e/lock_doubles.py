#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Test doubles of the services that tell a screen lock.

    lock_doubles.py logind READY_FILE SESSION_ID
    lock_doubles.py screensaver READY_FILE
    lock_doubles.py forge logind|screensaver SESSION_PATH

The forge form sends a "locked" signal as a double would, but from a
connection of its own that owns no name: one a listener must not believe.

logind: owns org.freedesktop.login1 on the system bus (the test points
DBUS_SYSTEM_BUS_ADDRESS at a private one) with one session, SESSION_ID, that
Manager.GetSession and GetSessionByPID both name. Its LockedHint property
changes through Session.SetLockedHint(b), as with logind itself, and each
change is sent as PropertiesChanged.

screensaver: owns org.freedesktop.ScreenSaver on the session bus;
SetActive(b) sends ActiveChanged(b) when the state changes.

Writes READY_FILE once the name is owned.
"""

import asyncio
import sys

from dbus_next import BusType, Message, MessageType, Variant
from dbus_next.aio import MessageBus
from dbus_next.service import PropertyAccess, ServiceInterface, dbus_property, method, signal


class Session(ServiceInterface):
    def __init__(self, session_id):
        super().__init__("org.freedesktop.login1.Session")
        self.session_id = session_id
        self.locked = False

    @dbus_property(access=PropertyAccess.READ)
    def Id(self) -> "s":
        return self.session_id

    @dbus_property(access=PropertyAccess.READ)
    def LockedHint(self) -> "b":
        return self.locked

    @method()
    def SetLockedHint(self, locked: "b"):
        if locked != self.locked:
            self.locked = locked
            self.emit_properties_changed({"LockedHint": locked})


class Manager(ServiceInterface):
    def __init__(self, path):
        super().__init__("org.freedesktop.login1.Manager")
        self.path = path

    @method()
    def GetSession(self, session_id: "s") -> "o":
        return self.path

    @method()
    def GetSessionByPID(self, pid: "u") -> "o":
        return self.path


class ScreenSaver(ServiceInterface):
    def __init__(self):
        super().__init__("org.freedesktop.ScreenSaver")
        self.active = False

    @method()
    def GetActive(self) -> "b":
        return self.active

    @method()
    def SetActive(self, active: "b") -> "b":
        if active != self.active:
            self.active = active
            self.ActiveChanged(active)
        return True

    @signal()
    def ActiveChanged(self, active: "b") -> "b":
        return active


async def forge(kind, session_path):
    if kind == "logind":
        bus = await MessageBus(bus_type=BusType.SYSTEM).connect()
        message = Message(message_type=MessageType.SIGNAL, path=session_path,
                          interface="org.freedesktop.DBus.Properties", member="PropertiesChanged",
                          signature="sa{sv}as",
                          body=["org.freedesktop.login1.Session", {"LockedHint": Variant("b", True)}, []])
    else:
        bus = await MessageBus(bus_type=BusType.SESSION).connect()
        message = Message(message_type=MessageType.SIGNAL, path="/org/freedesktop/ScreenSaver",
                          interface="org.freedesktop.ScreenSaver", member="ActiveChanged",
                          signature="b", body=[True])
    await bus.send(message)
    bus.disconnect()


async def main():
    kind, ready = sys.argv[1], sys.argv[2]
    if kind == "forge":
        await forge(ready, sys.argv[3])
        return
    if kind == "logind":
        bus = await MessageBus(bus_type=BusType.SYSTEM).connect()
        path = "/org/freedesktop/login1/session/" + "".join(
            c if c.isalnum() else "_%02x" % ord(c) for c in sys.argv[3])
        bus.export(path, Session(sys.argv[3]))
        bus.export("/org/freedesktop/login1", Manager(path))
        await bus.request_name("org.freedesktop.login1")
    else:
        bus = await MessageBus(bus_type=BusType.SESSION).connect()
        saver = ScreenSaver()
        bus.export("/org/freedesktop/ScreenSaver", saver)
        await bus.request_name("org.freedesktop.ScreenSaver")
    with open(ready, "w") as f:
        f.write("ready\n")
    await bus.wait_for_disconnect()


asyncio.run(main())

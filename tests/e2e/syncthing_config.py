#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Sets up a generated Syncthing home for a test on loopback only.

    syncthing_config.py HOME GUI_PORT LISTEN_PORT PEER_ID PEER_PORT FOLDER

The GUI and API listen on 127.0.0.1:GUI_PORT, the sync protocol on
127.0.0.1:LISTEN_PORT; discovery, relays, NAT traversal, usage reports, crash
reports and upgrades are off. The one peer is reached at 127.0.0.1:PEER_PORT,
and FOLDER is shared with it as the folder "zelmo", watched with a 1 s delay.
"""
import sys
import xml.etree.ElementTree as ET


def set_text(parent, tag, text):
    node = parent.find(tag)
    if node is None:
        node = ET.SubElement(parent, tag)
    node.text = text


def main():
    home, gui_port, listen_port, peer_id, peer_port, folder = sys.argv[1:7]
    path = home + "/config.xml"
    tree = ET.parse(path)
    root = tree.getroot()
    own = root.find("device")
    own_id = own.get("id")
    own.set("name", "self")
    own.find("address").text = "tcp://127.0.0.1:" + listen_port

    gui = root.find("gui")
    set_text(gui, "address", "127.0.0.1:" + gui_port)

    options = root.find("options")
    for tag, text in [
        ("listenAddress", "tcp://127.0.0.1:" + listen_port),
        ("globalAnnounceEnabled", "false"),
        ("localAnnounceEnabled", "false"),
        ("relaysEnabled", "false"),
        ("natEnabled", "false"),
        ("startBrowser", "false"),
        ("urAccepted", "-1"),
        ("autoUpgradeIntervalH", "0"),
        ("crashReportingEnabled", "false"),
        ("reconnectionIntervalS", "1"),
        ("setLowPriority", "false"),
    ]:
        set_text(options, tag, text)
    # Only the one loopback address: no announce server to reach.
    for server in options.findall("globalAnnounceServer"):
        options.remove(server)

    peer = ET.Element("device", id=peer_id, name="peer", compression="metadata",
                      introducer="false", skipIntroductionRemovals="false", introducedBy="")
    ET.SubElement(peer, "address").text = "tcp://127.0.0.1:" + peer_port
    ET.SubElement(peer, "autoAcceptFolders").text = "false"
    root.insert(list(root).index(own) + 1, peer)

    shared = ET.Element("folder", id="zelmo", label="zelmo", path=folder, type="sendreceive",
                        rescanIntervalS="10", fsWatcherEnabled="true", fsWatcherDelayS="1",
                        ignorePerms="false", autoNormalize="true")
    ET.SubElement(shared, "filesystemType").text = "basic"
    for device in (own_id, peer_id):
        ET.SubElement(shared, "device", id=device, introducedBy="")
    ET.SubElement(shared, "markerName").text = ".stfolder"
    root.insert(list(root).index(gui), shared)
    tree.write(path)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the seeds of every fuzz target from a captured two-computer run.
usage: seeds.py WORK CORPUS   (WORK: datagrams.jsonl and sites/ of the run)"""
import hashlib
import json
import os
import shutil
import sys

work, corpus = sys.argv[1], sys.argv[2]
SEP = b"\n~~~\n"
B_REMOTE, A_LOCAL = "127.0.0.3:23910", "127.0.0.2:23901"


def write(target, data, name=None):
    folder = os.path.join(corpus, target)
    os.makedirs(folder, exist_ok=True)
    name = name or hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


for target in ("datagrams", "tags", "record_codec", "settings", "options", "glimdb"):
    shutil.rmtree(os.path.join(corpus, target), ignore_errors=True)

datagrams = [json.loads(l) for l in open(os.path.join(work, "datagrams.jsonl"))]
conversation, seen = [], set()
for d in datagrams:
    payload = bytes.fromhex(d["data"])
    if d["to"] == B_REMOTE:
        conversation.append(b"R" + payload)
        if payload not in seen:
            seen.add(payload)
            write("datagrams", b"R" + payload)
            write("tags", payload + SEP + b"<NbMessages:" + SEP + b"0")
            # a data message: header (47 characters), record text
            if len(payload) > 47 and payload[9:11] in (b"02", b"03"):
                write("record_codec", payload[6:9] + payload[47:])
    elif d["to"] == A_LOCAL:
        conversation.append(b"L" + payload)
write("datagrams", SEP.join(conversation), "two-computers-change")

sites = os.path.join(work, "sites")
config = "C/Brennick/Vorlane/Config/VN3_Tools_Tandrel.Ini"
for site in ("A", "B"):
    options = open(os.path.join(sites, site, config), "rb").read()
    write("options", options, "options-" + site)
    write("settings", SEP.join([b"C:\\Brennick\\Vorlane\\Config\\VN3_Tools_Tandrel.Ini", options,
                                b"Periph_UDP_Out", b"Settings_00", b"1|127.0.0.3|23910|01|01|", b"Settings_01"]),
          "options-" + site)
settings = open(os.path.join(sites, "A", "Settings/VN3_Config.ini"), "rb").read()
write("settings", SEP.join([b"\\\\PC1\\Partage\\Jingles\\..\\a.ini", settings, b"General", b"Base_Actuelle",
                            b"\xe9t\xe9", b"NbBases"]), "site-config")

artist = b"ART02Rock      Autres Exemples" + b" " * 161 + b"\0"
write("glimdb", b"\x01" + SEP + artist + b"\n", "insert-artist")
write("glimdb", b"\x00--key\n1", "list-by-key-1")
write("glimdb", b"\x02--key\n0\nART02", "delete-artist")
write("glimdb", b"\x03", "check")
data = open(os.path.join(sites, "A", "C/VN_Data/GLIMA20.bt6"), "rb").read()
write("glimdb", b"\x83" + SEP + data[:1024], "damaged-file")

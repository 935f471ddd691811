#!/usr/bin/env python3
"""Captures every UDP datagram on the loopback interface of this network
namespace (raw socket, so root in the namespace) until it is ended, and
writes them to OUT, one a line as JSON: source, destination, payload in hex.
usage: capture.py OUT"""
import json
import signal
import socket
import sys

out = open(sys.argv[1], "w")
signal.signal(signal.SIGTERM, lambda *_: (out.close(), sys.exit(0)))
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.ntohs(0x0003))
s.bind(("lo", 0))
PACKET_OUTGOING = 4
while True:
    frame, addr = s.recvfrom(65535)
    if addr[2] == PACKET_OUTGOING:
        continue  # each loopback packet is seen going out and coming in
    ip = frame[14:]
    if len(ip) < 20 or ip[0] >> 4 != 4 or ip[9] != 17:
        continue
    udp = ip[(ip[0] & 15) * 4:]
    record = {
        "from": "%s:%d" % (socket.inet_ntoa(ip[12:16]), int.from_bytes(udp[0:2], "big")),
        "to": "%s:%d" % (socket.inet_ntoa(ip[16:20]), int.from_bytes(udp[2:4], "big")),
        "data": udp[8:].hex(),
    }
    out.write(json.dumps(record) + "\n")
    out.flush()

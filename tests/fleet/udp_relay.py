#!/usr/bin/env python3
"""A controller that fails once: a UDP relay in front of two vek-emulator processes.

    udp_relay.py PORT FIRST_PORT LATER_PORT

Listens on 127.0.0.1:PORT. Datagrams of the first client (one kestrel run, one source port)
go to the emulator on FIRST_PORT (started with a fault); those of every later client go to
the emulator on LATER_PORT. Answers go back to their client. Prints "ready" when listening.
"""
import select
import socket
import sys

port, first_port, later_port = (int(x) for x in sys.argv[1:4])
front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
front.bind(("127.0.0.1", port))
backs = {}     # client address -> socket towards its emulator
clients = {}   # that socket -> client address
print("ready", flush=True)
while True:
    readable, _, _ = select.select([front] + list(clients), [], [])
    for s in readable:
        data, source = s.recvfrom(65535)
        if s is front:
            if source not in backs:
                back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                back.connect(("127.0.0.1", first_port if not backs else later_port))
                backs[source] = back
                clients[back] = source
            backs[source].send(data)
        else:
            front.sendto(data, clients[s])

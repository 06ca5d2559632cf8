#!/usr/bin/python3
# A small plug-in program: sets the delay of the first frame, notes what it heard in its working
# folder, then waits for the host's word "STOP" on an advise link before it closes.
import os
import socket
import sys

sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
sock.connect(os.environ["KARVELL_DDE_SOCKET"])
reader = sock.makefile("rb")


def line():
    return reader.readline().rstrip(b"\n")


def data(count):
    return reader.read(count)


sock.sendall(b"OPEN karvell ImageServer\n")
opened = line()
macro = b"SETCURRENTDELAY(77)\nGETCURRENTDELAY"
sock.sendall(b"EXECUTE %d\n" % len(macro) + macro)
ack = line()
sock.sendall(b"REQUEST ImageServerItem\n")
header = line()
reply = data(int(header.split()[1])).rstrip(b"\0").rstrip(b"\r\n")
sock.sendall(b"ADVISE ImageServerItem\n")
advised = line()
# Written once the advise link stands: the host may answer at once.
with open("plugin-reply.txt", "wb") as out:
    out.write(b"%s %s %s %s %d" % (opened, ack, reply, advised, len(sys.argv) - 1))
while True:
    heard = line()
    if not heard:
        break
    if heard.startswith(b"ADVISE"):
        if data(int(heard.split()[2])).startswith(b"STOP"):
            break
sock.sendall(b"CLOSE\n")
line()

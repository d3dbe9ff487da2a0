#!/usr/bin/python3
"""A membership server that misbehaves, for the launcher's tests, on 127.0.0.1.

Prints the port it listens on as the first line of stdout, then "done" on a line of its own
once it has sent everything its mode sends (the slow and silent modes never are). Each
connection it accepts gets the mode's bytes; a new connection replaces the old one. It runs in
a process of its own so that what it sends never counts in the launcher's memory.

  slow     a login reply frame, one byte a second
  noterm   a frame's beginning and 1 MB more, never its terminator, then silence
  flood    frames with a code nobody asks for, as fast as they are read: 4000 small ones,
           then 800 of 128 KB (100 MB)
  garbage  100 MB of random bytes over as many connections as it takes
"""

import argparse
import os
import socket
import sys
import threading
import time

TERMINATOR = b"<End>"
GARBAGE_TOTAL = 100 * 1024 * 1024


class Sender:
    def __init__(self, mode):
        self.mode = mode
        self.sent = 0  # garbage sent so far, over all connections
        self.finished = False
        self.lock = threading.Lock()

    def done(self):
        with self.lock:
            if not self.finished:
                self.finished = True
                print("done", flush=True)

    def finish(self, conn):
        """All sent: say so, then read whatever comes until the launcher hangs up."""
        self.done()
        while conn.recv(65536):
            pass

    def serve(self, conn):
        try:
            getattr(self, self.mode)(conn)
        except OSError:
            pass  # the launcher hung up; the next connection carries on

    def slow(self, conn):
        frame = b"100001" + b"x" * 64 + TERMINATOR
        for byte in frame:
            conn.sendall(bytes([byte]))
            time.sleep(1)

    def noterm(self, conn):
        conn.sendall(b"100001")
        chunk = b"n" * 65536
        for _ in range(16):
            conn.sendall(chunk)
        self.finish(conn)

    def flood(self, conn):
        small = b"999999" + b"s" * 10 + TERMINATOR
        conn.sendall(small * 4000)
        big = b"999998" + b"b" * (128 * 1024) + TERMINATOR
        for _ in range(800):
            conn.sendall(big)
        self.finish(conn)

    def garbage(self, conn):
        chunk = os.urandom(1024 * 1024)
        while True:
            with self.lock:
                if self.sent >= GARBAGE_TOTAL:
                    break
            conn.sendall(chunk)
            with self.lock:
                self.sent += len(chunk)
        self.finish(conn)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["slow", "noterm", "flood", "garbage"])
    args = parser.parse_args()

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    print(server.getsockname()[1], flush=True)

    sender = Sender(args.mode)
    current = None
    while True:
        conn, _ = server.accept()
        if current is not None:
            try:
                current.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        current = conn
        threading.Thread(target=sender.serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())

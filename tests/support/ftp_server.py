#!/usr/bin/python3
"""FTP server for the tests: pyftpdlib on 127.0.0.1 with one account.

Prints the port it listens on as the first line of stdout once it accepts connections; logs go
to stderr, every command and reply included. --throttle limits every transfer to that many
bytes a second, so a test can act while a transfer is under way (for instance kill the server
to break it). --trickle SUFFIX sends files whose names end so at one byte a second, as a hostile
server would to hold a client; --size NAME=BYTES answers SIZE for NAME with a size of the test's
choosing, as a server that lies about what it will send (a negative one: SIZE is refused, as by
a server that announces no sizes). --cut-after BYTES sends the first
retrieval of a file not ending in ".minisig" only that far, then closes its data connection
(426), as a link that breaks would; later retrievals go whole. --count FILE keeps in FILE, as
lines "NAME BYTES", how many bytes of each file the retrievals sent in all, written as each data
connection closes (before the client hears the transfer's end). --no-rest refuses REST, as a
server that cannot start a retrieval part way.
"""

import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--throttle", type=int, default=0, metavar="BYTES_PER_SEC")
    parser.add_argument("--trickle", action="append", default=[], metavar="SUFFIX")
    parser.add_argument("--size", action="append", default=[], metavar="NAME=BYTES")
    parser.add_argument("--cut-after", type=int, default=0, metavar="BYTES")
    parser.add_argument("--count", default="", metavar="FILE")
    parser.add_argument("--no-rest", action="store_true")
    args = parser.parse_args()
    sizes = dict((n, int(b)) for n, b in (item.rsplit("=", 1) for item in args.size))

    logging.basicConfig(stream=sys.stderr, level=logging.DEBUG,
                        format="%(asctime)s %(message)s")

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.dir, perm="elradfmwMT")

    # The bytes sent of each file, and what is left of the one cut (None once it was made).
    sent = {}
    cut = {"left": args.cut_after if args.cut_after > 0 else None}

    class Handler(FTPHandler):
        slow = False
        cutting = False
        retrieving = ""

        def ftp_RETR(self, file):
            self.slow = any(file.endswith(suffix) for suffix in args.trickle)
            self.retrieving = os.path.basename(file)
            self.cutting = cut["left"] is not None and not file.endswith(".minisig")
            return super().ftp_RETR(file)

        def ftp_REST(self, line):
            if args.no_rest:
                self.respond("502 Command not implemented.")
                return None
            return super().ftp_REST(line)

        def ftp_SIZE(self, path):
            name = path.rsplit("/", 1)[-1]
            if name in sizes:
                if sizes[name] < 0:
                    self.respond("502 Command not implemented.")
                else:
                    self.respond("213 %d" % sizes[name])
                return None
            return super().ftp_SIZE(path)

    Handler.authorizer = authorizer
    # A refused login is answered at once; the tests need no brute-force delay.
    Handler.auth_failed_timeout = 0

    # The limits are read as the handler sends, so a trickled file is slowed even when its data
    # connection opened before the RETR.
    class Throttled(ThrottledDTPHandler):
        @property
        def write_limit(self):
            return 1 if self.cmd_channel.slow else args.throttle

        @write_limit.setter
        def write_limit(self, value):
            pass

        @property
        def ac_out_buffer_size(self):
            if self.cmd_channel.slow:
                return 1
            # Small chunks, so that a throttled transfer delivers its first bytes quickly.
            return min(65536, max(1024, args.throttle // 4)) if args.throttle else 65536

        @ac_out_buffer_size.setter
        def ac_out_buffer_size(self, value):
            pass

    def counting(base):
        class Counting(base):
            def send(self, data):
                channel = self.cmd_channel
                if channel.cutting and cut["left"] is not None:
                    data = data[:cut["left"]]
                result = super().send(data)
                if channel.retrieving:
                    sent[channel.retrieving] = sent.get(channel.retrieving, 0) + result
                if channel.cutting and cut["left"] is not None:
                    cut["left"] -= result
                    if cut["left"] <= 0:
                        cut["left"] = None
                        channel.cutting = False
                        self._resp = ("426 Connection closed; transfer aborted.", logging.info)
                        self.close()
                return result

            def close(self):
                if args.count and not self._closed:
                    temp = args.count + ".new"
                    with open(temp, "w") as out:
                        for name, count in sorted(sent.items()):
                            out.write("%s %d\n" % (name, count))
                    os.replace(temp, args.count)
                super().close()

        return Counting

    if args.throttle > 0 or args.trickle:
        Throttled.read_limit = args.throttle
        Handler.dtp_handler = Throttled
        Handler.use_sendfile = False
    if args.cut_after > 0 or args.count:
        Handler.dtp_handler = counting(Handler.dtp_handler)
        Handler.use_sendfile = False

    # Passive data sockets bind to the control connection's local address, 127.0.0.1 here.
    server = FTPServer(("127.0.0.1", args.port), Handler)
    print(server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

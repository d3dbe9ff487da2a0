#!/usr/bin/python3
"""FTP server for the tests: pyftpdlib on 127.0.0.1 with one account.

Prints the port it listens on as the first line of stdout once it accepts connections; logs go
to stderr, every command and reply included. --throttle limits every transfer to that many
bytes a second, so a test can act while a transfer is under way (for instance kill the server
to break it). --trickle SUFFIX sends files whose names end so at one byte a second, as a hostile
server would to hold a client; --size NAME=BYTES answers SIZE for NAME with a size of the test's
choosing, as a server that lies about what it will send.
"""

import argparse
import logging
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
    args = parser.parse_args()
    sizes = dict((n, int(b)) for n, b in (item.rsplit("=", 1) for item in args.size))

    logging.basicConfig(stream=sys.stderr, level=logging.DEBUG,
                        format="%(asctime)s %(message)s")

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.dir, perm="elradfmwMT")

    class Handler(FTPHandler):
        slow = False

        def ftp_RETR(self, file):
            self.slow = any(file.endswith(suffix) for suffix in args.trickle)
            return super().ftp_RETR(file)

        def ftp_SIZE(self, path):
            name = path.rsplit("/", 1)[-1]
            if name in sizes:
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

    if args.throttle > 0 or args.trickle:
        Throttled.read_limit = args.throttle
        Handler.dtp_handler = Throttled
        Handler.use_sendfile = False

    # Passive data sockets bind to the control connection's local address, 127.0.0.1 here.
    server = FTPServer(("127.0.0.1", args.port), Handler)
    print(server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

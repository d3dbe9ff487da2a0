#!/usr/bin/python3
"""FTP server for the tests: pyftpdlib on 127.0.0.1 with one account.

Prints the port it listens on as the first line of stdout once it accepts connections; logs go
to stderr, every command and reply included. --throttle limits every transfer to that many
bytes a second, so a test can act while a transfer is under way (for instance kill the server
to break it).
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
    args = parser.parse_args()

    logging.basicConfig(stream=sys.stderr, level=logging.DEBUG,
                        format="%(asctime)s %(message)s")

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.dir, perm="elradfmwMT")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    # A refused login is answered at once; the tests need no brute-force delay.
    Handler.auth_failed_timeout = 0
    if args.throttle > 0:
        class Throttled(ThrottledDTPHandler):
            pass

        Throttled.write_limit = args.throttle
        Throttled.read_limit = args.throttle
        # Small chunks, so that a throttled transfer delivers its first bytes quickly.
        Throttled.ac_out_buffer_size = min(65536, max(1024, args.throttle // 4))
        Handler.dtp_handler = Throttled
        Handler.use_sendfile = False

    # Passive data sockets bind to the control connection's local address, 127.0.0.1 here.
    server = FTPServer(("127.0.0.1", args.port), Handler)
    print(server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

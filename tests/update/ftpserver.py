"""A real FTP server (pyftpdlib) on 127.0.0.1 for the update tests.

Prints the port it listens on, then serves until killed.
"""
import argparse
import logging
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--user", default="administrator")
    p.add_argument("--password", default="")
    p.add_argument("--throttle", type=int, default=0, help="bytes per second sent to clients")
    p.add_argument("--home", default="/", help="the folder (under --dir) a login lands in")
    p.add_argument("--encoding", default="utf8",
                   help="the encoding of names on the wire (a Windows server speaks gbk); "
                        "the files keep UTF-8 names on disk")
    p.add_argument("--die-after", type=int, default=0,
                   help="the server process dies once it has sent this many bytes of a file")
    a = p.parse_args()
    logging.basicConfig(level=logging.ERROR)
    authorizer = DummyAuthorizer()
    authorizer.add_user(a.user, a.password, a.dir, perm="elr")

    class Handler(FTPHandler):
        def on_login(self, username):
            # The user sees the whole of --dir but starts in a sub-folder of it.
            self.fs.cwd = a.home

        def decode(self, data):
            return data.decode(a.encoding, self.unicode_errors)

    handler = Handler
    handler.authorizer = authorizer
    if a.throttle:
        dtp = ThrottledDTPHandler
        dtp.write_limit = a.throttle
        handler.dtp_handler = dtp
    if a.die_after:
        class DyingDTPHandler(handler.dtp_handler):
            def send(self, data):
                sent = super().send(data[: max(1, a.die_after - self.tot_bytes_sent)])
                if self.tot_bytes_sent >= a.die_after:
                    os._exit(1)  # the connections drop as a crashed server's do
                return sent

        handler.dtp_handler = DyingDTPHandler
        handler.use_sendfile = False
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

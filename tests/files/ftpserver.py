# A real FTP server for the attachment store's tests: pyftpdlib on 127.0.0.1 with one user whose
# home is the given folder. Prints the port, then serves. --full-after N makes every stored file
# fail with "no space left on device" after N bytes.
import errno
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer

root, user, password = sys.argv[1:4]
full_after = int(sys.argv[5]) if len(sys.argv) > 5 and sys.argv[4] == "--full-after" else None


class FullDisk:
    def __init__(self, file):
        self.file, self.written = file, 0

    def write(self, data):
        self.written += len(data)
        if self.written > full_after:
            raise OSError(errno.ENOSPC, "No space left on device")
        return self.file.write(data)

    def __getattr__(self, name):
        return getattr(self.file, name)


class Filesystem(AbstractedFS):
    def open(self, filename, mode):
        file = super().open(filename, mode)
        return FullDisk(file) if full_after is not None and "w" in mode else file


config_logging(level=logging.WARNING)
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
FTPHandler.authorizer = authorizer
FTPHandler.abstracted_fs = Filesystem
server = FTPServer(("127.0.0.1", 0), FTPHandler)
print(server.address[1], flush=True)
server.serve_forever()

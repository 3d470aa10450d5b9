"""A shell on a pseudo-terminal of its own, typed into as a person would, its screen read as plain text."""

import os
import pty
import re
import select
import signal
import time

ESCAPES = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07|\x1b[=>()][0-9A-Za-z]?|[\r\x07]|.\x08")


class ShellTerminal:
    """A shell on a terminal of its own, typed into as a person would."""

    def __init__(self, argv, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvpe(argv[0], argv, env)
        self.seen = ""

    def type(self, keys):
        """Types the keys; the screen's text read so far is forgotten."""
        self.read(0)
        self.seen = ""
        os.write(self.fd, keys.encode())

    def read(self, timeout):
        """Reads what the shell printed within timeout seconds, as text without the terminal's escapes."""
        raw = b""
        ready = select.select([self.fd], [], [], timeout)[0]
        while ready:
            try:
                raw += os.read(self.fd, 65536)
            except OSError:
                break
            ready = select.select([self.fd], [], [], 0.05)[0]
        self.seen += ESCAPES.sub("", raw.decode("utf-8", "replace"))
        return self.seen

    def shows(self, predicate, timeout=20):
        """Waits until the screen's text since the last keys satisfies predicate; the text then, or None."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate(self.read(0.2)):
                return self.seen
        return None

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        except OSError:
            pass
        os.close(self.fd)

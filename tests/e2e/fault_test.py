#!/usr/bin/python3
"""Runs the real kivobar for a few minutes on a private desktop against an agent home that a careless or
hostile agent keeps breaking: the status file rewritten in place while the app may be reading it, the home
removed and made again, the agent tool replaced with a folder, the run folder made unreadable, the agent
killed and started again, and status files that are huge, endless (a FIFO), deeply nested or garbage.

Throughout, the tray must stay up, its menu must answer the panel within a second, its heap must stay flat,
and once each fault has settled the menu must show what `kivobar --status` reads from the same home.

usage: fault_test.py --build BUILD_DIR --source SOURCE_DIR [--rounds N] [--sanitized]

Prints a PASS or FAIL line per check and a summary; exits 1 when any check failed.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time
from datetime import datetime, timezone

sys.dont_write_bytecode = True

from kivodesk.agent import StandInAgent  # noqa: E402
from kivodesk.app import start_kivobar  # noqa: E402
from kivodesk.checks import Abort, Checks  # noqa: E402
from kivodesk.menu_probe import MenuProbe  # noqa: E402
from kivodesk.panels import open_desktop  # noqa: E402
from kivodesk.scenario import run_in_session  # noqa: E402
from kivodesk.tray import wait_item  # noqa: E402
from kivodesk.wait import holds_within  # noqa: E402
from kivodesk.words import CONNECTING, NOT_SET_UP, PAUSED, online  # noqa: E402

TOOLS = ["Xvfb", "dbus-daemon", "status-notifier-watcher", "gtk-sni-tray-standalone", "unshare"]
BUDGET = 420
SETTLE = 15  # a fault shows within a refresh or two (3 s each)
ANSWER_LIMIT = 1.0  # seconds the menu may take to answer the panel
HEAP_GROWTH_LIMIT = 512  # KiB the heap may grow from the end of the first round to the end of the last

HEADLINES = {"notSetUp": NOT_SET_UP, "stopped": PAUSED, "connecting": CONNECTING}


def headline_for(state_line):
    """The headline the menu shows for the first line of `kivobar --status`."""
    state = state_line.removeprefix("state: ")
    if state in HEADLINES:
        return HEADLINES[state]
    # online(relays: ["eu-1", "us-2"], clients: 2): the relays here are plain names, as the faults write them.
    relays = json.loads(state[len("online(relays: "):state.rindex(", clients:")])
    return online(*relays)


class Watch(MenuProbe):
    """Asks the app's menu for its layout four times a second, and reads its memory once a second."""

    def __init__(self, address, item, pid):
        super().__init__(address, item, name="fault-watch")
        self.pid = pid
        self.start_time = self.last_sample = time.monotonic()
        self.heap = []  # (seconds since start, KiB of anonymous memory)

    def tick(self, asked):
        if asked - self.last_sample < 1.0:
            return
        self.last_sample = asked
        try:
            self.heap.append((asked - self.start_time, anonymous_kib(self.pid)))
        except OSError:
            pass


def anonymous_kib(pid):
    """The process's anonymous memory (heap and stacks) in KiB."""
    with open(f"/proc/{pid}/smaps_rollup", encoding="utf-8") as rollup:
        for line in rollup:
            if line.startswith("Pss_Anon:"):
                return int(line.split()[1])
    return 0


class FaultRun:
    """The app against an agent home that keeps breaking; one fault per method."""

    def __init__(self, args, session):
        self.args = args
        self.session = session
        self.panel = open_desktop(session, "gtk")
        self.agent = StandInAgent(args.source, session.path("agent-home"), session.processes.log_path("kivo-tool"))
        self.home = self.agent.home
        self.checks = Checks("fault run", BUDGET)
        self.kivobar = os.path.join(args.build, "app", "kivobar")
        self.live_pid = None

    def dump_headline(self):
        """What `kivobar --status` reads from the home now, as the menu's headline."""
        result = subprocess.run([self.kivobar, "--status"], env={**self.session.env, "KIVO_HOME": self.home},
                                capture_output=True, text=True, timeout=20, check=False)
        return headline_for(result.stdout.splitlines()[0])

    def settles(self, what):
        """PASS when the menu comes to show what is on disk."""
        matches = holds_within(lambda: self.item.headline() == self.dump_headline(), SETTLE)
        self.checks.check(f"{what}: the menu shows what is on disk ({self.item.headline()!r})", matches,
                          f"on disk: {self.dump_headline()!r}")

    def status_path(self):
        return os.path.join(self.home, "run", "status.json")

    def record(self, relays, clients=1):
        """A fresh status record of the live stand-in process."""
        return json.dumps({"pid": self.live_pid, "name": "careless", "version": "1.4.2",
                           "updated_at": datetime.now(timezone.utc).isoformat(), "relays": relays,
                           "clients": clients}).encode()

    # ------------------------------------------------------------ faults

    def rewritten_in_place(self):
        """The agent rewrites its file in place, in two writes, five times a second."""
        self.agent.down()
        end = time.monotonic() + 8
        turn = 0
        while time.monotonic() < end:
            turn += 1
            data = self.record(["eu-1"] if turn % 2 else ["eu-1", "us-2"], clients=turn)
            with open(self.status_path(), "r+b" if os.path.exists(self.status_path()) else "wb") as status:
                status.truncate(0)
                status.write(data[:len(data) // 2])
                status.flush()
                time.sleep(0.02)
                status.write(data[len(data) // 2:])
            time.sleep(0.2)
        self.settles("a status file rewritten in place")

    def home_removed_and_made_again(self):
        self.agent.down()
        shutil.rmtree(self.home)
        self.settles("the agent home removed")
        self.agent.make()
        self.agent.up()
        self.settles("the agent home made again")

    def tool_replaced_with_a_folder(self):
        tool = self.agent.tool
        os.rename(tool, tool + ".away")
        os.mkdir(tool)
        self.settles("the agent tool replaced with a folder")
        os.rmdir(tool)
        os.rename(tool + ".away", tool)
        self.settles("the agent tool back")

    def run_folder_unreadable(self):
        run = os.path.join(self.home, "run")
        os.chmod(run, 0)
        self.settles("the run folder unreadable")
        os.chmod(run, 0o755)
        self.settles("the run folder readable again")

    def agent_killed_and_started(self):
        pid = self.agent.pid()
        if pid:
            os.kill(pid, 9)
        self.settles("the agent killed")
        self.agent.up()
        self.settles("the agent started again")

    def hostile_files(self):
        """Files no agent should write: too big, endless, nested without end, not text at all."""
        self.agent.down()
        status = self.status_path()
        faults = [
            ("a 2 MiB status file", lambda: _write(status, b'{"pid": 1, "name": "' + b"x" * (2 << 20) + b'"}')),
            ("a FIFO in place of the status file", lambda: (os.remove(status), os.mkfifo(status))),
            ("a status file nested 100,000 deep", lambda: (os.remove(status), _write(status, b"[" * 100_000))),
            ("a status file of random bytes", lambda: _write(status, os.urandom(4096))),
            ("a thousand waiting sessions in a record", lambda: _write(status, self.thousand_sessions())),
        ]
        for what, fault in faults:
            fault()
            self.settles(what)
        os.remove(status)
        self.agent.up()
        self.settles("the agent writing its file again")

    def thousand_sessions(self):
        record = json.loads(self.record(["eu-1"]))
        record["needs_you"] = [{"agent": "coder", "where": f"repo-{i}", "detail": "x" * 500} for i in range(1000)]
        return json.dumps(record).encode()

    # ------------------------------------------------------------ the run

    def run(self):
        try:
            self.panel.start()
            self.agent.make()
            self.session.on_close.append(self.agent.down)
            self.agent.up()
            sleeper = self.session.start("live", ["sleep", "3600"])
            self.live_pid = sleeper.pid
            app = start_kivobar(self.session, self.args.build, self.home)
            self.item = wait_item(self.session.bus(), app.pid)
            self.checks.report(f"kivobar registers its tray item ({self.item})", True)
            watch = Watch(self.session.bus_address, self.item, app.pid)
            watch.start()
            after_rounds = []
            try:
                for _ in range(self.args.rounds):
                    self.rewritten_in_place()
                    self.home_removed_and_made_again()
                    self.tool_replaced_with_a_folder()
                    self.run_folder_unreadable()
                    self.agent_killed_and_started()
                    self.hostile_files()
                    # What the faults freed goes back to the system a refresh after they end.
                    time.sleep(2 * 3.5)
                    after_rounds.append(anonymous_kib(app.pid))
            finally:
                watch.stop()
            self.checks.check("kivobar is still running", app.poll() is None)
            self.checks.check(f"its menu answered every time within {ANSWER_LIMIT:.0f} s "
                              f"(slowest {watch.slowest * 1000:.0f} ms)",
                              not watch.unanswered and watch.slowest < ANSWER_LIMIT, "; ".join(watch.unanswered[:3]))
            # The first round grows the heap to what the worst fault needs; later rounds must not add to it.
            # AddressSanitizer holds freed memory in quarantine, so there the leak checker at exit judges instead.
            if not self.args.sanitized:
                peak = max(kib for _, kib in watch.heap)
                self.checks.check(f"its heap stays flat from round to round (KiB after each: {after_rounds}; "
                                  f"at most {peak} KiB while a fault lasted)",
                                  len(after_rounds) < 2 or after_rounds[-1] - after_rounds[0] < HEAP_GROWTH_LIMIT)
        except Abort as error:
            self.checks.fail(str(error))
        return self.checks


def _write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, help="the build folder (holds app/kivobar)")
    parser.add_argument("--source", required=True, help="the source folder (holds tools/stand-in-agent)")
    parser.add_argument("--rounds", type=int, default=3, help="how many times every fault is made")
    parser.add_argument("--sanitized", action="store_true",
                        help="the build runs under AddressSanitizer: leave memory to its leak checker")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.source = os.path.abspath(args.source)
    return run_in_session("kivo-fault-test", TOOLS, lambda session: FaultRun(args, session).run())

if __name__ == "__main__":
    sys.exit(main())

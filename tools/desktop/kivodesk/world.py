"""The stand-in world that tests of the command line and the tray's actions drive kivobar in: the stand-in agent
in a home of its own, recording each run of its tool, a terminal that records what it is given to run, and the
stand-in notification server, all in one Session."""

import glob
import os
import subprocess
from collections import namedtuple

from .agent import StandInAgent
from .app import RecordingTerminal, StandInReleases, app_environment, start_kivobar
from .notifications import NotificationServer
from .wait import wait_until

# How one kivobar ended; unpacks as (status, out, err).
Ended = namedtuple("Ended", "returncode stdout stderr")

# However slow the machine, a command ends well within this.
COMMAND_WAIT = 120


def ended(process, timeout=COMMAND_WAIT):
    """How a kivobar started with StandInWorld.command ended, once it has."""
    out, err = process.communicate(timeout=timeout)
    return Ended(process.returncode, out, err)


class StandInWorld:
    """kivobar, as the build made it, against the stand-in agent. With latest, the programs run from a folder
    whose stand-in release check names that agent version as the newest."""

    def __init__(self, session, build, source, latest=None):
        self.session = session
        self.build = build
        self.programs = build
        if latest is not None:
            releases = StandInReleases(session, build)
            releases.set_latest(latest)
            self.programs = releases.build
        self.kivobar = os.path.join(self.programs, "app", "kivobar")
        self.agent = StandInAgent(source, session.path("agent-home"), session.processes.log_path("kivo-tool"))
        self.terminal = RecordingTerminal(session)
        self.notifications = NotificationServer(session)
        self.calls = session.path("tool-runs")

    def open(self, waiting=None):
        """The notification server up, and the agent made and online, with the sessions waiting when given; the
        agent stops when the session closes."""
        self.notifications.start()
        self.agent.make()
        self.session.on_close.append(self.agent.down)
        if waiting is not None:
            self.agent.set_needs_you(waiting)
        self.agent.up()

    def tray_env(self, **extra):
        """What the tray and every command get besides the session's: the terminal, the record of the tool's runs."""
        return {"TERMINAL": self.terminal.path, "KIVO_STAND_IN_CALLS": self.calls, **extra}

    def env(self, **extra):
        """The whole environment of a command: the session's, the agent home's, the tray's, then extra."""
        return {**self.session.env, **app_environment(self.build, self.agent.home), **self.tray_env(**extra)}

    def start_tray(self, name="kivobar", **extra):
        """Starts the tray for the home as a desktop would, with extra in its environment; returns the Popen."""
        return start_kivobar(self.session, self.programs, self.agent.home, name=name, env=self.tray_env(**extra))

    def command(self, *words, **extra):
        """Starts `kivobar WORDS`, output piped as text, with extra in its environment; returns the Popen."""
        return subprocess.Popen([self.kivobar, *words], env=self.env(**extra), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def run(self, *words, timeout=COMMAND_WAIT, **extra):
        """`kivobar WORDS` to its end: an Ended."""
        return ended(self.command(*words, **extra), timeout)

    def runs(self, what=None):
        """The tool's runs so far, each as its arguments (only those that are what, when given)."""
        try:
            with open(self.calls, encoding="utf-8") as calls:
                found = [line.rstrip("\n").removeprefix("ARGS").strip() for line in calls]
        except FileNotFoundError:
            return []
        return [run for run in found if what is None or run == what]

    def launches(self, timeout):
        """The terminal's launches, once every terminal started has taken its script: a launch is recorded once
        the terminal runs, and the script the app wrote for it waits until then."""
        wait_until(lambda: not glob.glob(self.session.path("runtime", "kivo-*.command")), timeout,
                   "the terminals started to take their scripts")
        return self.terminal.launches()

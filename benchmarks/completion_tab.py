#!/usr/bin/python3
"""How long a Tab after `kivobar open-session ` takes in bash, zsh and fish, with many sessions waiting: from the
Tab typed on the shell's terminal to the ids' common beginning ("s-") written after it, which each shell does
once it has all the candidates.

usage: PYTHONPATH=tools/desktop benchmarks/completion_tab.py BUILD_DIR [SESSIONS]

Prints per shell the best of three Tabs: the seconds on the clock, and the processor seconds the shell and what
it ran spent, which a busy machine does not stretch.
"""

import datetime
import json
import os
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True

from kivodesk.shell_terminal import ShellTerminal

COMPLETIONS = os.path.join(SOURCE, "data", "completions")
GIVE_UP = 300
SHELLS = {
    "bash": (["bash", "--norc", "--noprofile", "-i"], f"PS1='$ '; source {COMPLETIONS}/kivobar"),
    "zsh": (["zsh", "-f", "-i"], f"PS1='%% '; fpath=({COMPLETIONS} $fpath); autoload -Uz compinit; compinit -u -D"),
    "fish": (["fish", "--no-config", "-i"], f"function fish_prompt; echo '> '; end; source {COMPLETIONS}/kivobar.fish"),
}


def make_home(home, sessions):
    """An agent home that is set up and online (this process's record), with `sessions` sessions waiting."""
    os.makedirs(os.path.join(home, "bin"))
    os.makedirs(os.path.join(home, "run"))
    with open(os.path.join(home, "bin", "kivo"), "w", encoding="utf-8") as tool:
        tool.write("#!/bin/sh\n")
    os.chmod(os.path.join(home, "bin", "kivo"), 0o755)
    open(os.path.join(home, "host"), "w", encoding="utf-8").close()
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%fZ")
    waiting = [{"agent": f"agent-{i}", "where": f"repo-{i}", "detail": f"question {i}?"} for i in range(sessions)]
    record = {"pid": os.getpid(), "name": "studio", "version": "1.4.2", "updated_at": now, "relays": ["eu-1"],
              "clients": 1, "needs_you": waiting}
    with open(os.path.join(home, "run", "status.json"), "w", encoding="utf-8") as status:
        json.dump(record, status)


def processor_seconds(pid):
    """The processor time of a process and of its children it has waited for."""
    with open(f"/proc/{pid}/stat", encoding="ascii") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return sum(int(field) for field in fields[11:15]) / os.sysconf("SC_CLK_TCK")


def tab_seconds(argv, setup, env):
    """(clock, processor) seconds of the best of three Tabs after `kivobar open-session ` in the shell `argv`
    readied by `setup`."""
    terminal = ShellTerminal(argv, env)
    try:
        terminal.type(setup + "; echo READY\n")
        if terminal.shows(lambda seen: "\nREADY" in seen, 20) is None:
            return None
        times = []
        for _ in range(3):
            terminal.type("\x03")
            terminal.shows(lambda seen: False, 0.5)
            terminal.type("kivobar open-session ")
            terminal.shows(lambda seen: "open-session" in seen, 5)
            start, used = time.monotonic(), processor_seconds(terminal.pid)
            terminal.type("\t")
            if terminal.shows(lambda seen: "s-" in seen, GIVE_UP) is None:
                return None
            times.append((time.monotonic() - start, processor_seconds(terminal.pid) - used))
        return min(times)
    finally:
        terminal.close()


def main():
    build = os.path.abspath(sys.argv[1])
    sessions = int(sys.argv[2]) if len(sys.argv) > 2 else 10_000
    with tempfile.TemporaryDirectory(prefix="kivo-completion-tab-") as folder:
        os.makedirs(os.path.join(folder, "bin"))
        os.symlink(os.path.join(build, "app", "kivobar"), os.path.join(folder, "bin", "kivobar"))
        make_home(os.path.join(folder, "home"), sessions)
        env = {"PATH": os.path.join(folder, "bin") + ":/usr/bin:/bin", "KIVO_HOME": os.path.join(folder, "home"),
               "HOME": folder, "TERM": "xterm", "LANG": "C.UTF-8"}
        for shell, (argv, setup) in SHELLS.items():
            seconds = tab_seconds(argv, setup, env)
            shown = (f"{seconds[0]:.2f} s ({seconds[1]:.2f} s of processor)" if seconds is not None
                     else f"no answer within {GIVE_UP} s")
            print(f"{shell}: Tab after 'kivobar open-session ' with {sessions} sessions waiting: {shown}", flush=True)


if __name__ == "__main__":
    main()

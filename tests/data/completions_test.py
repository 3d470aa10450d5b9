#!/usr/bin/python3
"""The shell completions of data/completions in the real shells: bash sourced into a plain `bash --norc`,
called with COMP_WORDS and through a real Tab; zsh through real Tabs on a terminal; fish through
`complete -C`. They run the real kivobar, found on PATH, against an agent home of the test's own with two
waiting sessions, whose ids they must offer after open-session. Then, with 10,000 sessions waiting and a
kivobar that rewrites the record after each run, each shell must offer every id, with its own description in
zsh and fish, from one run.

usage: completions_test.py --build BUILD_DIR --source SOURCE_DIR

Prints a PASS or FAIL line per check and a summary; exits 1 when any check failed.
"""

import argparse
import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True

from kivodesk.checks import Checks  # noqa: E402
from kivodesk.shell_terminal import ShellTerminal  # noqa: E402

WAIT = 20
SHELLS = ["bash", "zsh", "fish"]
ACTIONS = ["pause", "resume", "toggle", "set-up", "update", "dashboard", "log", "open-session", "quit", "status",
           "help", "wait-online"]
FORMATS = ["text", "json", "waybar", "i3blocks", "polybar", "sessions"]
SESSIONS = [{"agent": "coder", "where": "repo-a", "detail": "approve the migration?"},
            {"agent": "reviewer", "where": "docs"}]
# 10,000 waiting sessions, which a status record within its 1 MiB limit can hold: a Tab must still answer, and
# promptly (benchmarks/completion_tab.py times it); the deadline here is only for a shell that would not answer.
MANY = [{"agent": f"agent-{i}", "where": f"repo-{i}", "detail": f"question {i}?"} for i in range(10_000)]
MANY_WAIT = 60
LISTED = re.compile(r"(s-[0-9a-f]{12})  -- ([^\n]*)")


def write_record(path, sessions):
    """A live record (this process) with the waiting sessions given."""
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%fZ")
    record = {"pid": os.getpid(), "name": "studio", "version": "1.4.2", "updated_at": now, "relays": ["eu-1"],
              "clients": 1, "needs_you": sessions}
    with open(path, "w", encoding="utf-8") as status:
        json.dump(record, status)


def make_home(home, sessions):
    """An agent home that is set up, with a live record (this process) and the waiting sessions given."""
    os.makedirs(os.path.join(home, "bin"))
    os.makedirs(os.path.join(home, "run"))
    tool = os.path.join(home, "bin", "kivo")
    with open(tool, "w", encoding="utf-8") as script:
        script.write("#!/bin/sh\n")
    os.chmod(tool, 0o755)
    open(os.path.join(home, "host"), "w", encoding="utf-8").close()
    write_record(os.path.join(home, "run", "status.json"), sessions)


def described(session):
    """A session's description, as the completions show it."""
    return f"{session['agent']} · {session['where']}" + (f" {session['detail']}" if session.get("detail") else "")


class RecordSwapped:
    """An agent home with MANY sessions waiting, and a kivobar on PATH that notes each of its runs and, after each,
    rewrites the record with the same sessions in the opposite order: the same ids, each at another place, so that
    a completion that took ids and texts from two runs would pair them wrongly."""

    def __init__(self, build, folder):
        self.home = os.path.join(folder, "home")
        make_home(self.home, MANY)
        self.status = os.path.join(self.home, "run", "status.json")
        self.first = os.path.join(folder, "first.json")
        self.runs = os.path.join(folder, "runs")
        swapped = os.path.join(folder, "swapped.json")
        shutil.copy(self.status, self.first)
        write_record(swapped, MANY[::-1])
        bin_dir = os.path.join(folder, "bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "kivobar"), "w", encoding="utf-8") as script:
            script.write(f"""#!/bin/sh
echo run >>'{self.runs}'
'{os.path.join(build, "app", "kivobar")}' "$@"
code=$?
cp '{swapped}' '{self.status}'
exit $code
""")
        os.chmod(os.path.join(bin_dir, "kivobar"), 0o755)
        self.env = {"PATH": bin_dir + ":/usr/bin:/bin", "KIVO_HOME": self.home, "HOME": folder, "TERM": "xterm",
                    "LANG": "C.UTF-8"}

    def reset(self):
        """The first record back, and no run noted."""
        shutil.copy(self.first, self.status)
        open(self.runs, "w", encoding="utf-8").close()

    def run_count(self):
        with open(self.runs, encoding="utf-8") as runs:
            return len(runs.read().split())


class CompletionScenario:
    def __init__(self, args, folder):
        self.completions = os.path.join(args.source, "data", "completions")
        self.checks = Checks("shell completions", 280)
        bin_dir = os.path.join(folder, "bin")
        os.makedirs(bin_dir)
        os.symlink(os.path.join(args.build, "app", "kivobar"), os.path.join(bin_dir, "kivobar"))
        self.home = os.path.join(folder, "home")
        make_home(self.home, SESSIONS)
        self.swapped = RecordSwapped(args.build, os.path.join(folder, "swapped"))
        self.env = {"PATH": bin_dir + ":/usr/bin:/bin", "KIVO_HOME": self.home, "HOME": folder, "TERM": "xterm",
                    "LANG": "C.UTF-8"}
        listed = json.loads(self.run(["kivobar", "--status", "--json"]))["needs_you"]
        self.ids = [session.get("id") for session in listed]
        usage = self.run(["kivobar", "--help"])
        sections = [usage.split(f"\n{title}", 1)[-1].split("\n\n", 1)[0] for title in ("Commands", "Actions")]
        self.helped = [word for section in sections for word in re.findall(r"^  ([a-z-]+)(?: |$)", section, re.M)]

    def run(self, argv, env=None, timeout=WAIT):
        return subprocess.run(argv, env=env or self.env, capture_output=True, text=True, timeout=timeout,
                              check=True).stdout

    # ------------------------------------------------------------ bash

    def bash_words(self, words, env=None, timeout=WAIT):
        """COMPREPLY for the words typed so far (the last one being completed), each on a line."""
        script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); '
                  'COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}; _kivobar; printf "%s\\n" "${COMPREPLY[@]}"')
        out = self.run(["bash", "--norc", "--noprofile", "-c", script, "bash",
                        os.path.join(self.completions, "kivobar"), *words], env, timeout)
        return [line for line in out.split("\n") if line]

    def bash(self):
        registered = self.run(["bash", "--norc", "--noprofile", "-c", 'source "$1" && complete -p kivobar', "bash",
                               os.path.join(self.completions, "kivobar")])
        self.checks.check(f"sourced in bash --norc, it registers itself ({registered.strip()})",
                          registered == "complete -F _kivobar kivobar\n")
        cases = [
            (["kivobar", "pa"], ["pause"]),
            (["kivobar", ""], ACTIONS),
            (["kivobar", "-"], ["--status", "--notify", "--help", "--version"]),
            (["kivobar", "--notify", "to"], ["toggle"]),
            (["kivobar", "--status", "--"], ["--json", "--format", "--watch"]),
            (["kivobar", "status", "--w"], ["--watch"]),
            (["kivobar", "--status", "--format", ""], FORMATS),
            (["kivobar", "--status", "--format", "=", "i3"], ["i3blocks"]),
            (["kivobar", "--format", "json", "--status", "--j"], ["--json"]),
            (["kivobar", "wait-online", "-"], ["--timeout"]),
            (["kivobar", "wait-online", "--timeout", ""], []),
            (["kivobar", "open-session", ""], self.ids),
            (["kivobar", "open-session", self.ids[1][:-3]], [self.ids[1]]),
            (["kivobar", "open-session", self.ids[0], ""], []),
            (["kivobar", "pause", ""], []),
        ]
        for words, expected in cases:
            offered = self.bash_words(words)
            self.checks.check(f"bash: {' '.join(words)!r} offers {expected}", sorted(offered) == sorted(expected),
                              str(offered))

        # Through readline itself, which splits --format=wa at the "=" as it would on a user's terminal.
        terminal = ShellTerminal(["bash", "--norc", "--noprofile", "-i"], self.env)
        try:
            terminal.type(f"PS1='$ '; source {os.path.join(self.completions, 'kivobar')}; echo READY\n")
            terminal.shows(lambda seen: "\nREADY" in seen)
            for typed, completed in [("kivobar pa", "kivobar pause "),
                                     ("kivobar --status --format=wa", "kivobar --status --format=waybar ")]:
                terminal.type("\x15" + typed + "\t")
                self.checks.check(f"bash: {typed!r} and Tab make {completed!r}",
                                  terminal.shows(lambda seen, c=completed: c in seen) is not None, terminal.seen)
        finally:
            terminal.close()

    # ------------------------------------------------------------ zsh

    def zsh(self):
        terminal = ShellTerminal(["zsh", "-f", "-i"], self.env)
        try:
            terminal.type(f"PS1='%% '; fpath=({self.completions} $fpath); autoload -Uz compinit; compinit -u -D; "
                          "echo READY\n")
            terminal.shows(lambda seen: "\nREADY" in seen)
            for typed, completed in [("kivobar pa", "kivobar pause "), ("kivobar wait-online --t", "--timeout "),
                                     ("kivobar --status --format=i3", "--format=i3blocks "),
                                     ("kivobar status --format po", "--format polybar ")]:
                terminal.type("\x15" + typed + "\t")
                self.checks.check(f"zsh: {typed!r} and Tab make {completed!r}",
                                  terminal.shows(lambda seen, c=completed: c in seen) is not None, terminal.seen)
            sessions = [f"{self.ids[0]}  -- coder · repo-a approve the migration?",
                        f"{self.ids[1]}  -- reviewer · docs"]
            for typed, listed in [("kivobar ", ACTIONS), ("kivobar --status --", ["--json", "--format", "--watch"]),
                                  ("kivobar open-session ", sessions)]:
                # The first Tab completes what all share, the second lists them.
                terminal.type("\x15" + typed + "\t\t")
                shown = terminal.shows(lambda seen, names=listed: all(name in seen for name in names))
                self.checks.check(f"zsh: {typed!r} and Tab list {listed}", shown is not None, terminal.seen)
        finally:
            terminal.close()

    # ------------------------------------------------------------ fish

    def fish_offers(self, line, env=None, timeout=WAIT):
        out = self.run(["fish", "--no-config", "-c",
                        f"source {os.path.join(self.completions, 'kivobar.fish')}; complete -C '{line}'"], env, timeout)
        return [entry.split("\t") for entry in out.split("\n") if entry]

    def fish(self):
        cases = [
            ("kivobar pa", ["pause"]),
            ("kivobar ", ACTIONS),
            ("kivobar -", ["-h", "-v", "--help", "--notify", "--status", "--version"]),
            ("kivobar --notify up", ["update"]),
            ("kivobar --status --", ["--format", "--json", "--watch"]),
            ("kivobar status --format ", FORMATS),
            ("kivobar --status --format=wa", ["--format=waybar"]),
            ("kivobar wait-online --", ["--timeout"]),
            ("kivobar pause ", []),
        ]
        for line, expected in cases:
            offered = [entry[0] for entry in self.fish_offers(line)]
            self.checks.check(f"fish: {line!r} offers {expected}", sorted(offered) == sorted(expected), str(offered))
        sessions = self.fish_offers("kivobar open-session ")
        expected = [[self.ids[0], "coder · repo-a approve the migration?"], [self.ids[1], "reviewer · docs"]]
        self.checks.check(f"fish: 'kivobar open-session ' offers the waiting sessions, described ({expected})",
                          sorted(sessions) == sorted(expected), str(sessions))

    # ------------------------------------------------------------ many sessions, their record rewritten

    def zsh_listed_sessions(self, env):
        """(the kivobar runs of the Tab that completes what the ids share, the (id, description) pairs that the
        second Tab lists after `kivobar open-session `), through real Tabs on a terminal."""
        terminal = ShellTerminal(["zsh", "-f", "-i"], env)
        try:
            terminal.type(f"PS1='%% '; fpath=({self.completions} $fpath); autoload -Uz compinit; compinit -u -D; "
                          "echo READY\n")
            terminal.shows(lambda seen: "\nREADY" in seen)
            self.swapped.reset()
            terminal.type("kivobar open-session \t")
            if terminal.shows(lambda seen: "open-session s-" in seen, MANY_WAIT) is None:
                return None, []
            runs = self.swapped.run_count()
            self.swapped.reset()
            terminal.type("\t")
            terminal.shows(lambda seen: "do you wish to see all" in seen, MANY_WAIT)
            terminal.type("y")
            listed = terminal.shows(lambda seen: len(LISTED.findall(seen)) >= len(MANY), MANY_WAIT) or terminal.seen
            return runs, sorted(list(pair) for pair in LISTED.findall(listed))
        finally:
            terminal.close()

    def many_sessions(self):
        swapped = self.swapped
        swapped.reset()
        listed = json.loads(self.run(["kivobar", "--status", "--json"], swapped.env))["needs_you"]
        expected = sorted([session["id"], described(session)] for session in listed)

        def one_run(offer):
            swapped.reset()
            offered = sorted(offer())
            return swapped.run_count(), offered

        offers = [
            ("bash", lambda: one_run(lambda: self.bash_words(["kivobar", "open-session", ""], swapped.env, MANY_WAIT)),
             sorted(pair[0] for pair in expected)),
            ("zsh", lambda: self.zsh_listed_sessions(swapped.env), expected),
            ("fish", lambda: one_run(lambda: self.fish_offers("kivobar open-session ", swapped.env, MANY_WAIT)),
             expected),
        ]
        for shell, offer, wanted in offers:
            try:
                runs, got = offer()
            except subprocess.TimeoutExpired:
                self.checks.fail(f"{shell}: 'kivobar open-session ' with {len(MANY)} sessions waiting answers",
                                 f"no answer within {MANY_WAIT} s")
                continue
            wrong = [pair for pair, right in zip(got, wanted) if pair != right][:3]
            self.checks.check(f"{shell}: 'kivobar open-session ' offers all {len(MANY)} waiting sessions"
                              + (", each id with its own description" if shell != "bash" else ""),
                              got == wanted, f"{len(got)} offered, first wrong: {wrong}")
            self.checks.check(f"{shell}: a Tab runs kivobar once, while the record is rewritten after each run",
                              runs == 1, f"{runs} runs")

    def run_all(self):
        self.checks.check(f"kivobar --status --json gives each waiting session an id ({self.ids})",
                          len(self.ids) == 2 and all(isinstance(i, str) and i for i in self.ids))
        self.checks.check(f"the commands and actions completed are those of kivobar --help ({self.helped})",
                          sorted(self.helped) == sorted(ACTIONS))
        if self.checks.failed:
            return self.checks
        self.bash()
        self.zsh()
        self.fish()
        self.many_sessions()
        return self.checks


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, help="the build folder (holds app/kivobar)")
    parser.add_argument("--source", required=True, help="the source folder (holds data/completions)")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.source = os.path.abspath(args.source)
    missing = [shell for shell in SHELLS if shutil.which(shell) is None]
    if missing:
        print(f"FAIL: not installed: {', '.join(missing)} (scripts/setup.sh --for test installs them)")
        return 1
    with tempfile.TemporaryDirectory(prefix="kivo-completions-") as folder:
        checks = CompletionScenario(args, folder).run_all()
    print(checks.summary(), flush=True)
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())

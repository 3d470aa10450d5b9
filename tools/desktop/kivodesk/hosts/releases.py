"""What each desktop does differently on the Debian releases the tests run on, in one table, and the release
this machine runs, read once: Debian 12 has Plasma 5.27, GNOME 43, XFCE 4.18 and LXQt 1.2; Debian 13 has
Plasma 6.3, GNOME 48, XFCE 4.20 and LXQt 2.1. A host module takes its row with facts(name)."""

from types import SimpleNamespace

OS_RELEASE = "/etc/os-release"

TABLE = {
    "12": {
        "plasma": {
            # Plasma 5's daemon, which runs the StatusNotifier watcher, and what its session tells apps.
            "daemon": "kded5",
            "session_version": "5",
        },
        "gnome": {
            # The light-panel extension's code for the shell's extension API: GNOME 45 made extensions modules.
            "light_panel_code": "extension-gnome43.js",
            # How a login starts the desktop: the session manager starts the shell and the autostart entries.
            "session_manager": ("gnome-session", "--builtin", "--session=gnome"),
            "session_shell": (),
            "session_init": (),
        },
    },
    "13": {
        "plasma": {
            "daemon": "kded6",
            "session_version": "6",
        },
        "gnome": {
            "light_panel_code": "extension-gnome45.js",
            # What the systemd units of a login run: the session manager, the shell, and the word to the session
            # manager that the session is up.
            "session_manager": ("/usr/libexec/gnome-session-binary", "--systemd-service", "--session=gnome"),
            "session_shell": ("gnome-shell", "--x11"),
            "session_init": ("/usr/libexec/gnome-session-ctl", "--signal-init"),
        },
    },
}
# A release the table does not know yet is taken for the newest it knows.
NEWEST = max(TABLE, key=int)


def _running(path=OS_RELEASE):
    """The major version of the Debian release this machine runs, or NEWEST when it says none the table knows."""
    try:
        with open(path, encoding="utf-8") as text:
            for line in text:
                key, _, value = line.strip().partition("=")
                if key == "VERSION_ID":
                    version = value.strip('"').split(".")[0]
                    return version if version in TABLE else NEWEST
    except OSError:
        pass
    return NEWEST


RELEASE = _running()


def facts(host):
    """What the host named does on the running release, as attributes."""
    return SimpleNamespace(**TABLE[RELEASE].get(host, {}))

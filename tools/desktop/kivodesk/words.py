"""The words the app shows and prints that the tests and the demo look for: reworded in the app, they change
here alone. The headlines are the stand-in agent's home as make-home leaves it."""


def online(*relays):
    """The headline of an agent online through these relays."""
    return "Reachable from your devices · via " + ", ".join(relays)


# Headlines, the first row of the menu and the summary of a notification of the state.
ONLINE = online("eu-1")
PAUSED = "Kivo is paused: this computer is unreachable"
CONNECTING = "Kivo is connecting…"
NOT_SET_UP = "Kivo isn't set up on this computer"

# Rows of the menu, and buttons of a notification of the state.
PAUSE = "Pause Kivo"
RESUME = "Resume Kivo"
DASHBOARD = "Open the dashboard"
OPEN_AT_LOGIN = "Open at login"
QUIT = "Quit Kivo Bar"


def update_to(version):
    """The row that offers a newer agent."""
    return f"Update to Kivo {version}"


# Progress lines: the menu's busy row, --status's busy line, and what an action run alone prints.
STOPPING = "Stopping…"
STARTING = "Starting…"

# No tray to show the icon in: the notification's summary, and the line on standard error.
NO_TRAY = "No system tray is running"
NO_TRAY_SAID = "no system tray is running"

# The command line and a second start.
ALREADY_RUNNING = "already running"
NOT_NOW = "does not apply now"
NOT_ANSWERING = "did not answer within 5 seconds; acting alone"

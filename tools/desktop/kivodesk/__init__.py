"""A private Linux desktop for KivoBar's end-to-end tests and demo, read over D-Bus as a panel reads it,
and on screen as a user meets it. Scripts find it on PYTHONPATH (CTest sets it for the tests) or beside them.

Modules:
- the session: wait (deadlines, and waits until a value settles), processes (start, track, stop), session
  (X server and session bus), bus (blocking D-Bus calls), signals (recording a sender's signals, a bus
  monitor), logs (warnings in programs' logs);
- the desktop: panels (tray hosts), hosts (the desktops people run), host_user (who runs a desktop's
  processes), statusbar (the README's status-bar snippets), notifications (a stand-in notification server), shell_terminal (a shell on a
  pseudo-terminal, typed into);
- the app and its world: app (the built kivobar started in a session, a recording terminal, stand-in release
  checks), agent (the stand-in Kivo agent), world (the agent, the terminal and the notification server
  together, for tests of the command line), words (the texts the app shows and prints);
- reading it: tray (an item and its menu as rows), menu_probe (the menu asked all along), arrivals (when a
  panel takes up an item), xscreen (windows and pixels through Xlib), compositor_screen (a Wayland
  compositor's screenshots), pixels (pictures, what changed, contrast), xinput (pointer and keys), on_screen
  (an item found on screen, and what a click opens);
- a scenario: checks (PASS and FAIL lines), scenario (one scenario in a session, its exit status), and the
  phases of a host scenario: host_values (its deadlines and agent home), login_day (a login and a day of use).
"""

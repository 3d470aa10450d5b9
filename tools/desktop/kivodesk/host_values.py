"""What every phase of a host scenario (tests/e2e/hosts_test.py, login_day.py) waits for and the agent home
it shows: its deadlines, and the session waiting."""

WAIT = 20
# Hosts start in seconds; a cold cache on a busy machine makes that many more.
STARTUP = 60

WAITING = [{"agent": "coder", "where": "~/src/kivo", "detail": "Wants to run the tests", "run": "kivo-7"}]
WAITING_SUMMARY = "coder · ~/src/kivo"

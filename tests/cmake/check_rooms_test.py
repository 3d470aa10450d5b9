#!/usr/bin/python3
"""The build's rooms check (cmake/check_rooms.py) on a small tree of three rooms shaped like the tray's: app/panel
with a library and an INTERFACE target that stands for one of its headers, app/tray whose library links only that
INTERFACE target and whose program links the panel's library, and app/xembed, which links the tray's library.
CMake writes the graph through cmake/rooms.cmake; each case adds one include to one file and runs the check.

usage: check_rooms_test.py --source SOURCE_DIR

Prints a PASS or FAIL line per check and a summary; exits 1 when any check failed.
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True

from kivodesk.checks import Checks

TREE = {
    "CMakeLists.txt": """cmake_minimum_required(VERSION 3.25)
project(rooms LANGUAGES CXX)
include("@SOURCE@/cmake/rooms.cmake")
add_subdirectory(app/panel)
add_subdirectory(app/tray)
add_subdirectory(app/xembed)
kivobar_write_room_graph("${PROJECT_BINARY_DIR}/rooms.json")
""",
    "app/panel/CMakeLists.txt": """add_library(kivo_panel STATIC panel_tray.cpp)
add_library(kivo_panel_names INTERFACE watcher_name.h)
target_link_libraries(kivo_panel PUBLIC kivo_panel_names)
kivobar_room(kivo_panel kivo_panel_names)
""",
    "app/panel/panel_tray.h": "",
    "app/panel/panel_tray.cpp": ('#include "panel/panel_tray.h"\n#include "panel/watcher_name.h"\n'
                                 '#include "panel/dbus_names.h"\n'),
    "app/panel/watcher_name.h": "",
    "app/panel/dbus_names.h": "",
    "app/tray/CMakeLists.txt": """add_library(kivo_tray STATIC tray_handover.cpp)
target_link_libraries(kivo_tray PUBLIC kivo_panel_names)
add_executable(kivobar-tray tray_main.cpp)
target_link_libraries(kivobar-tray PRIVATE kivo_tray kivo_panel)
kivobar_room(kivo_tray kivobar-tray)
""",
    "app/tray/tray_handover.h": "",
    "app/tray/tray_handover.cpp": '#include "tray/tray_handover.h"\n',
    "app/tray/tray_main.cpp": '#include "tray/tray_handover.h"\n',
    "app/xembed/CMakeLists.txt": """add_library(kivo_xembed STATIC widget_tray.cpp)
target_link_libraries(kivo_xembed PUBLIC kivo_tray)
kivobar_room(kivo_xembed)
""",
    "app/xembed/widget_tray.h": "",
    "app/xembed/widget_tray.cpp": '#include "xembed/widget_tray.h"\n#include "tray/tray_handover.h"\n',
}

# (file, what it includes besides, whether the check lets it)
CASES = [
    ("app/tray/tray_handover.cpp", "panel/watcher_name.h", True),   # listed by the INTERFACE target its library links
    ("app/tray/tray_handover.cpp", "panel/panel_tray.h", False),    # of the panel's library, which it does not link
    ("app/tray/tray_handover.cpp", "panel/dbus_names.h", False),    # listed by none: the panel's library's
    ("app/tray/tray_handover.h", "panel/panel_tray.h", False),      # a header is its source's: the tray's library
    ("app/tray/tray_main.cpp", "panel/panel_tray.h", True),         # the program links the panel's library
    ("app/xembed/widget_tray.cpp", "panel/watcher_name.h", True),   # passed on by the tray's library
    ("app/xembed/widget_tray.cpp", "panel/panel_tray.h", False),    # not passed on: the room is not the target
    ("app/panel/watcher_name.h", "panel/panel_tray.h", False),      # the INTERFACE target reaches only its own
    ("app/panel/panel_tray.cpp", "tray/tray_handover.h", False),    # a room never linked
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", required=True, help="the source folder (holds cmake/check_rooms.py)")
    source = os.path.abspath(parser.parse_args().source)
    checks = Checks("rooms check", 120)
    with tempfile.TemporaryDirectory(prefix="kivo-rooms-") as folder:
        tree = os.path.join(folder, "tree")
        for path, text in TREE.items():
            os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
            with open(os.path.join(tree, path), "w", encoding="utf-8") as out:
                out.write(text.replace("@SOURCE@", source))
        build = os.path.join(folder, "build")
        configured = subprocess.run(["cmake", "-S", tree, "-B", build], capture_output=True, text=True, timeout=100)
        if not checks.check("CMake writes the fixture's room graph", configured.returncode == 0,
                            configured.stderr[-2000:]):
            print(checks.summary())
            return 1

        def check():
            return subprocess.run(["/usr/bin/python3", os.path.join(source, "cmake", "check_rooms.py"), tree,
                                   os.path.join(build, "rooms.json"), os.path.join(folder, "stamp")],
                                  capture_output=True, text=True, timeout=60)

        untouched = check()
        checks.check("the fixture as it is passes", untouched.returncode == 0, untouched.stderr)
        for path, included, allowed in CASES:
            with open(os.path.join(tree, path), "a", encoding="utf-8") as out:
                out.write(f'#include "{included}"\n')
            run = check()
            named = f'{path}: includes "{included}"' in run.stderr
            checks.check(f"{path} including {included} {'passes' if allowed else 'fails the check, named'}",
                         run.returncode == 0 if allowed else run.returncode == 1 and named, run.stderr)
            with open(os.path.join(tree, path), "w", encoding="utf-8") as out:
                out.write(TREE[path])
    print(checks.summary(), flush=True)
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())

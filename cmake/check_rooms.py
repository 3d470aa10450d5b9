#!/usr/bin/python3
"""Fails the build when a file includes a header that none of its own targets link.

usage: check_rooms.py SOURCE_DIR ROOM_GRAPH STAMP_FILE

ROOM_GRAPH is what the build wrote (cmake/rooms.cmake): each target, the room (folder) it is built from, its sources,
what it links and what it passes on to whoever links it. A file may include the files of the targets its own targets
reach: themselves, what they link, and what those pass on. Headers are named by the path they are written with
("view/menu_row.h" for app/view, "service/status.h" for service); any system or Qt header is fine.

Which targets a file belongs to:
- the targets whose sources list it;
- else, for a header, the targets that compile its own source file beside it (menu_row.h with menu_row.cpp);
- else the targets of its room that compile code, its programs only when the room has no library: such a header
  (an interface, a plain value) is the room's shared word.
This asks for no header to be listed, except by a target that compiles nothing (an INTERFACE library): it owns
only the headers it lists, so linking it makes those legal and not the rest of its room. A header does not belong
to the targets of the sources that include it: an interface such as platform/desktop.h would then be the target's
that implements it, not the library its users link. A file is compiled into each target it belongs to, so it may
include only what every one of them reaches.

One rule besides: what the user sees (app/view, app/panel) is computed from the model's plain values, so those
rooms take from service/ only its value headers, and nothing from platform/. Tests, benchmarks and fuzz targets
may include anything.
"""

import json
import os
import re
import sys

VIEWS = {"app/view", "app/panel"}
SERVICE_VALUES = {"service/reach.h", "service/status.h", "service/release_manifest.h", "service/steps.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
PASSED_ONLY_TO_LINKING = re.compile(r"^\$<LINK_ONLY:(.*)>$")


def include_prefix(room):
    """How a room's headers are written in an include: app's rooms without "app/"."""
    return room[len("app/"):] if room.startswith("app/") else room


def reaches(graph, target):
    """The targets whose files a target's code may use: itself, what it links, and what those pass on."""
    found = {target}

    def follow(item):
        if item in graph and item not in found:
            found.add(item)
            for passed in graph[item]["passes_on"]:
                if not PASSED_ONLY_TO_LINKING.match(passed):
                    follow(passed)

    for item in graph[target]["links"]:
        follow(item)
    return found


class Owners:
    """Which targets each file of the rooms belongs to (see the module's text)."""

    def __init__(self, graph, source):
        self.listed = {}     # file -> the targets whose sources list it
        self.libraries = {}  # room -> its targets that compile code, programs left out
        self.programs = {}   # room -> its programs
        for target, entry in graph.items():
            for path in entry["sources"]:
                relative = os.path.relpath(os.path.join(source, entry["room"], path), source)
                self.listed.setdefault(relative, set()).add(target)
            if entry["type"] == "EXECUTABLE":
                self.programs.setdefault(entry["room"], set()).add(target)
            elif entry["type"] != "INTERFACE_LIBRARY":
                self.libraries.setdefault(entry["room"], set()).add(target)

    def of(self, path, room):
        """The targets the file `path` of `room` belongs to; none only in a room that compiles nothing."""
        if path in self.listed:
            return self.listed[path]
        stem, extension = os.path.splitext(path)
        if extension == ".h" and stem + ".cpp" in self.listed:
            return self.listed[stem + ".cpp"]
        return self.libraries.get(room) or self.programs.get(room, set())


def room_of(path, rooms):
    """The room a file or include path belongs to, the longest folder that matches; None for none."""
    matches = [room for room in rooms if path.startswith(room + "/")]
    return max(matches, key=len) if matches else None


def problem(room, allowed, included, prefixes, owners):
    """Why a file of `room` whose targets all reach `allowed` may not include `included`; None when it may."""
    prefix = room_of(included, prefixes)
    if prefix is None:
        return "which is no room's header"
    used = prefixes[prefix]
    path = used + included[len(prefix):]
    belongs = owners.of(path, used)
    if not belongs & allowed:
        return f"which belongs to {', '.join(sorted(belongs)) or 'no target'}, not linked by its targets"
    if room in VIEWS and used in ("service", "platform") and included not in SERVICE_VALUES:
        return f"which is not one of the model's value headers ({', '.join(sorted(SERVICE_VALUES))})"
    return None


def main():
    source, graph_path, stamp = sys.argv[1:4]
    with open(graph_path, encoding="utf-8") as graph_file:
        graph = json.load(graph_file)
    owners = Owners(graph, source)
    reach = {target: reaches(graph, target) for target in graph}
    rooms = {entry["room"] for entry in graph.values()}
    prefixes = {include_prefix(room): room for room in rooms}
    wrong = []
    for room in sorted(rooms):
        for folder, _, names in os.walk(os.path.join(source, room)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(folder, name), source)
                if room_of(path, rooms) != room:
                    continue
                belongs = owners.of(path, room)
                allowed = set.intersection(*(reach[target] for target in belongs)) if belongs else set()
                with open(os.path.join(source, path), encoding="utf-8") as text:
                    for included in INCLUDE.findall(text.read()):
                        # moc's output for the Q_OBJECT classes of the file itself.
                        if included == os.path.splitext(name)[0] + ".moc":
                            continue
                        why = problem(room, allowed, included, prefixes, owners)
                        if why:
                            wrong.append(f'{path}: includes "{included}", {why}')
    if wrong:
        print("\n".join(wrong), file=sys.stderr)
        return 1
    with open(stamp, "w", encoding="utf-8") as out:
        out.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())

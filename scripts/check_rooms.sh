#!/usr/bin/env bash
# The rooms of app/ and the one way of their arrows. Each room stands on a floor; a file may
# include from its own room and from the rooms of lower floors. An include that goes up a
# floor fails, and so do includes across rooms of one floor that close a circle (month ->
# report -> month). The top of app/ holds the ground every room stands on (the result type and
# a path's parts, which include nothing of app/) and the edge of a command that opens the book
# or names an output file (the book's guard, the replacing file), which stands on the book;
# any other file at the top of app/ is out of its room.
#
#   floor 4  cli
#   floor 3  month  explain  report
#   floor 2  run  replay
#            the edge: book_guard.h, replacing_file.h/.cpp
#   floor 1  book
#   floor 0  show
#            the ground: result.h, path_parts.h
#
# Prints each fault as "file: #include "app/..." (what is wrong)" and exits 1 if there is one.
#
#   bash scripts/check_rooms.sh [ROOT]     (ROOT: the tree holding app/; default this one)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
exec python3 - <<'PY'
import os, re, sys

floor = {"cli": 4, "month": 3, "explain": 3, "report": 3, "run": 2, "replay": 2, "edge": 1.5,
         "book": 1, "show": 0, "ground": -1}
top = {"result.h": "ground", "path_parts.h": "ground", "book_guard.h": "edge",
       "replacing_file.h": "edge", "replacing_file.cpp": "edge"}


def room_of(rel):
    parts = rel.split("/")
    if len(parts) == 1:
        return top.get(parts[0])
    return parts[0] if parts[0] in floor and parts[0] not in ("edge", "ground") else None

include = re.compile(r'^\s*#\s*include\s+"app/([^"]+)"')

faults = []
across = {}  # (room, room) on one floor -> the first include that makes that arrow
for folder, dirs, files in os.walk("app"):
    dirs.sort()
    for name in sorted(files):
        if not name.endswith((".h", ".cpp")):
            continue
        path = os.path.join(folder, name)
        rel = os.path.relpath(path, "app").replace(os.sep, "/")
        room = room_of(rel)
        if room is None:
            if "/" in rel:
                faults.append(f"{path}: in app/{rel.split('/')[0]}/, which is no room of "
                              "scripts/check_rooms.sh")
            else:
                faults.append(f"{path}: at the top of app/, in no room")
            continue
        with open(path, encoding="utf-8") as f:
            for line in f:
                m = include.match(line)
                if not m:
                    continue
                there = room_of(m.group(1))
                what = f'#include "app/{m.group(1)}"'
                if there is None or there == room:
                    continue  # a file in no room is named where it stands
                if floor[there] > floor[room]:
                    faults.append(f"{path}: {what} (up from {room}, floor {floor[room]}, "
                                  f"to {there}, floor {floor[there]})")
                elif floor[there] == floor[room]:
                    across.setdefault((room, there), f"{path}: {what}")

# A circle among the rooms of one floor: every arrow on it is named.
arrows = {}
for a, b in across:
    arrows.setdefault(a, set()).add(b)

def reaches(a, b, seen):
    if a == b:
        return True
    seen.add(a)
    return any(reaches(n, b, seen) for n in arrows.get(a, ()) if n not in seen)

for (a, b), where in sorted(across.items()):
    if reaches(b, a, set()):
        faults.append(f"{where} (across {a} -> {b}, and {b} reaches {a} back: a circle)")

for f in faults:
    print(f)
if faults:
    print(f"check_rooms: {len(faults)} fault(s)")
    sys.exit(1)
print("check_rooms: every include of app/ goes down a floor or within its room, no circle")
PY

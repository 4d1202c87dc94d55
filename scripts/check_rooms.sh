#!/usr/bin/env bash
# The rooms of app/ and the one way of their arrows. Each room stands on a floor; a file may
# include from its own room, from a room on a lower floor, and from the shared edge at the top
# of app/ (the result type, the book's guard, the replacing file and its path parts). An
# include that goes up a floor fails, and so do includes across rooms of one floor that close
# a circle (month -> report -> month). Any other file at the top of app/ is out of its room.
#
#   floor 4  cli
#   floor 3  month  explain  report
#   floor 2  run  replay
#   floor 1  book
#   floor 0  show
#
# Prints each fault as "file: #include "app/..." (what is wrong)" and exits 1 if there is one.
#
#   bash scripts/check_rooms.sh [ROOT]     (ROOT: the tree holding app/; default this one)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
exec python3 - <<'PY'
import os, re, sys

floor = {"cli": 4, "month": 3, "explain": 3, "report": 3, "run": 2, "replay": 2, "book": 1,
         "show": 0}
edge = {"result.h", "book_guard.h", "replacing_file.h", "replacing_file.cpp", "path_parts.h"}
include = re.compile(r'^\s*#\s*include\s+"app/([^"]+)"')

faults = []
across = {}  # (room, room) on one floor -> the first include that makes that arrow
for top, dirs, files in os.walk("app"):
    dirs.sort()
    for name in sorted(files):
        if not name.endswith((".h", ".cpp")):
            continue
        path = os.path.join(top, name)
        rel = os.path.relpath(path, "app")
        parts = rel.split(os.sep)
        if len(parts) == 1:
            if name not in edge:
                faults.append(f"{path}: at the top of app/, in no room")
            continue
        room = parts[0]
        if room not in floor:
            faults.append(f"{path}: in app/{room}/, which is no room of scripts/check_rooms.sh")
            continue
        with open(path, encoding="utf-8") as f:
            for line in f:
                m = include.match(line)
                if not m:
                    continue
                target = m.group(1).split("/")
                if len(target) == 1:
                    continue  # the shared edge at the top
                there = target[0]
                what = f'#include "app/{m.group(1)}"'
                if there == room or there not in floor:
                    continue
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

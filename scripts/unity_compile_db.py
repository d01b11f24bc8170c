#!/usr/bin/env python3
"""unity_compile_db.py BUILD_DIR OUT_DIR < FILES: the checks of FILES (one
source path a line, relative to the tree's root) that clang-tidy runs, one
line each in OUT_DIR/checks: the file clang-tidy reads, a tab, and a line
filter (JSON) naming the sources whose diagnostics count, or "-" for the file
alone. A source of a unity unit (CMake's Unity/unity_*.cxx) is checked
through its unit, which parses the headers its sources share once; the
unit's sources among FILES are its filter, so a diagnostic counts in them
and nowhere else (the unit itself and the headers stay quiet, as they do for
a source checked alone). OUT_DIR/compile_commands.json is the build's compile
database, with each unit's sources added under the unit's command, so that
each source checked alone would find its flags too."""

import json
import pathlib
import re
import sys

INCLUDE = re.compile(r'^#include "(.+)"$')


def unit_sources(entry: dict) -> list:
    unit = pathlib.Path(entry["file"])
    if unit.parent.name != "Unity" or not unit.name.startswith("unity_"):
        return []
    return [m.group(1) for line in unit.read_text().splitlines() if (m := INCLUDE.match(line))]


def main() -> int:
    build, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    root = pathlib.Path.cwd()
    entries = json.loads((build / "compile_commands.json").read_text())
    wanted = [str(root / line.strip()) for line in sys.stdin if line.strip()]
    database = list(entries)
    unit_of = {}
    for entry in entries:
        for source in unit_sources(entry):
            unit_of.setdefault(source, entry["file"])
            database.append(dict(entry, file=source, command=entry["command"].replace(entry["file"], source)))
    checks = {}
    for source in wanted:
        unit = unit_of.get(source)
        if unit is None:
            checks[source] = None
        else:
            checks.setdefault(unit, []).append(source)
    out.mkdir(parents=True, exist_ok=True)
    (out / "compile_commands.json").write_text(json.dumps(database, indent=1))
    with open(out / "checks", "w", encoding="utf-8") as lines:
        for file, sources in checks.items():
            line_filter = "-" if sources is None else json.dumps([{"name": s} for s in sources])
            lines.write(f"{file}\t{line_filter}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())

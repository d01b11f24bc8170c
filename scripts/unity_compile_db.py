#!/usr/bin/env python3
"""unity_compile_db.py BUILD_DIR OUT_DIR: writes OUT_DIR/compile_commands.json,
the build's compile database with each unity unit (CMake's Unity/unity_*.cxx)
replaced by one entry per source it includes, with the unit's command, so
that a tool that reads sources one by one (clang-tidy) finds each one's
flags."""

import json
import pathlib
import re
import sys

INCLUDE = re.compile(r'^#include "(.+)"$')


def expanded(entry: dict) -> list:
    unit = pathlib.Path(entry["file"])
    if unit.parent.name != "Unity" or not unit.name.startswith("unity_"):
        return [entry]
    sources = [m.group(1) for line in unit.read_text().splitlines() if (m := INCLUDE.match(line))]
    return [dict(entry, file=source, command=entry["command"].replace(str(unit), source)) for source in sources]


def main() -> int:
    build, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    entries = json.loads((build / "compile_commands.json").read_text())
    out.mkdir(parents=True, exist_ok=True)
    (out / "compile_commands.json").write_text(json.dumps([e for entry in entries for e in expanded(entry)], indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""check_vb6_module.py MODULE HEADER EXPORTS: checks the Visual Basic 6 module
against the library's export list and public header.

Every export of the list is declared exactly once from NorvikReader_Pub.dll,
and nothing else is: a Function where the header returns int32_t, a Sub where
it returns void; as many arguments as the list's stack bytes say (4 each on
32-bit Windows) and as the header has; each argument passed as the header's
type needs it: uint8_t * as ByRef Byte (the first element of a Byte array),
char * as ByVal String (an ANSI copy VB takes back), int32_t and the
handlers' pointers as ByVal Long. Prints one line per finding and exits 1 on
any; exits 0 and says so otherwise.
"""
import re
import sys

DLL = "NorvikReader_Pub.dll"
# The header's argument types and how VB6 must pass each.
PASSING = {
    "int32_t": ("ByVal", "Long"),
    "uint8_t *": ("ByRef", "Byte"),
    "char *": ("ByVal", "String"),
    "NorvikQuestionHandler": ("ByVal", "Long"),
    "NorvikTraceHandler": ("ByVal", "Long"),
}
RETURNS = {"int32_t": "Function", "void": "Sub"}


def export_list(path):
    """name -> stack bytes, from the export list."""
    exports = {}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            match = re.match(r"^([A-Za-z_]\w*)\s+(\d+)", line)
            if match:
                exports[match.group(1)] = int(match.group(2))
    return exports


def header_prototypes(path):
    """name -> (return type, [argument types]), from the public header."""
    prototypes = {}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            match = re.match(r"^NORVIK_API\s+(\w+)\s+NORVIK_CALL\s+(\w+)\((.*?)\);", line.strip())
            if not match:
                continue
            returns, name, arguments = match.groups()
            types = []
            if arguments.strip() != "void":
                for argument in arguments.split(","):
                    argument = argument.strip()
                    parameter = re.search(r"(\w+)$", argument).group(1)
                    types.append(re.sub(r"\s*\*\s*", " *", argument[: -len(parameter)].strip()).strip())
            prototypes[name] = (returns, types)
    return prototypes


def module_declares(path):
    """[(name, Sub|Function, [(passing, type)], result type)] of the DLL's Declares."""
    with open(path, encoding="utf-8-sig") as module:
        text = module.read().replace("\r\n", "\n").replace(" _\n", " ")
    declares = []
    pattern = re.compile(
        r'^\s*(?:Public\s+|Private\s+)?Declare\s+(Sub|Function)\s+(\w+)\s+Lib\s+"([^"]+)"'
        r'(?:\s+Alias\s+"[^"]*")?\s*\((.*?)\)\s*(?:As\s+(\w+))?\s*$',
        re.IGNORECASE | re.MULTILINE,
    )
    for kind, name, library, arguments, result in pattern.findall(text):
        if library.lower() != DLL.lower():
            continue
        passed = []
        for argument in filter(None, (a.strip() for a in arguments.split(","))):
            match = re.match(r"^(ByVal|ByRef)?\s*\w+\s+As\s+(\w+)$", argument, re.IGNORECASE)
            passed.append((match.group(1) or "ByRef", match.group(2)) if match else ("?", argument))
        declares.append((name, kind.capitalize(), passed, result))
    return declares


def main():
    if len(sys.argv) != 4:
        print("usage: check_vb6_module.py MODULE HEADER EXPORTS", file=sys.stderr)
        return 2
    module, header, exports_path = sys.argv[1:]
    exports = export_list(exports_path)
    prototypes = header_prototypes(header)
    declares = module_declares(module)
    findings = []

    seen = {}
    for name, kind, passed, result in declares:
        seen[name] = seen.get(name, 0) + 1
        if name not in exports:
            findings.append(f"{name}: declared, but the DLL exports no such name")
            continue
        returns, types = prototypes.get(name, (None, []))
        if returns is None:
            findings.append(f"{name}: not in the header")
            continue
        if RETURNS.get(returns) != kind or (kind == "Function" and result.lower() != "long"):
            findings.append(f"{name}: declared as {kind} {result or ''}, the header returns {returns}")
        if len(passed) * 4 != exports[name]:
            findings.append(f"{name}: {len(passed)} arguments, the export takes {exports[name] // 4}")
        if len(passed) != len(types):
            findings.append(f"{name}: {len(passed)} arguments, the header has {len(types)}")
        for position, (given, wanted) in enumerate(zip(passed, types), start=1):
            needed = PASSING.get(wanted)
            if needed is None:
                findings.append(f"{name}: argument {position} has a type this check does not know: {wanted}")
            elif (given[0].lower(), given[1].lower()) != (needed[0].lower(), needed[1].lower()):
                findings.append(f"{name}: argument {position} is {given[0]} {given[1]}, "
                                f"a {wanted} needs {needed[0]} {needed[1]}")
    for name in sorted(exports):
        if seen.get(name, 0) == 0:
            findings.append(f"{name}: exported, but not declared")
        elif seen[name] > 1:
            findings.append(f"{name}: declared {seen[name]} times")

    for finding in findings:
        print(f"check_vb6_module.py: {module}: {finding}")
    if findings:
        return 1
    print(f"{module}: {len(declares)} declares, one per export, arguments as the header says")
    return 0


if __name__ == "__main__":
    sys.exit(main())

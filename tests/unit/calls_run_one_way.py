#!/usr/bin/env python3
"""Checks the objects of static libraries by their symbols (nm): that no object calls,
through others, back into itself, so that the libraries' calls run one way. Exits 1 and
names the circle otherwise.

    calls_run_one_way.py --nm nm ARCHIVE...
"""
import argparse
import re
import subprocess
import sys

# nm -A: "archive:member:value type name", the value blank for an undefined symbol.
LINE = re.compile(r"^(?P<object>.*?):\s*[0-9a-fA-F]*\s+(?P<type>[A-Za-z?-])\s+(?P<name>\S+)$")
DEFINED = set("TDBRGS")  # strong definitions; weak ones (inline, templates) are everyone's


def symbols(nm, archives):
    out = subprocess.run([nm, "-A", *archives], check=True, capture_output=True, text=True).stdout
    defined, needed = {}, {}
    for line in out.splitlines():
        m = LINE.match(line)
        if m is None:
            continue
        name, kind = m["name"], m["type"]
        obj = m["object"].rsplit(":", 1)[-1]  # the member, or the object file itself
        needed.setdefault(obj, set())
        if kind == "U":
            needed[obj].add(name)
        elif kind in DEFINED:
            defined[name] = obj
    return defined, needed


def calls(defined, needed):
    graph = {obj: {} for obj in needed}
    for obj, names in needed.items():
        for name in sorted(names):
            callee = defined.get(name)
            if callee is not None and callee != obj:
                graph[obj].setdefault(callee, name)
    return graph


def circle(graph):
    """One circle of calls as a list of objects (the first again at its end), or None."""
    state = {}
    path = []

    def visit(obj):
        state[obj] = "open"
        path.append(obj)
        for callee in sorted(graph[obj]):
            if state.get(callee) == "open":
                return path[path.index(callee):] + [callee]
            if callee not in state:
                found = visit(callee)
                if found:
                    return found
        path.pop()
        state[obj] = "done"
        return None

    for obj in sorted(graph):
        if obj not in state:
            found = visit(obj)
            if found:
                return found
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", default="nm")
    parser.add_argument("archives", nargs="+")
    args = parser.parse_args()
    defined, needed = symbols(args.nm, args.archives)
    failed = False
    graph = calls(defined, needed)
    found = circle(graph)
    if found:
        steps = [f"{a} -> {b} ({graph[a][b]})" for a, b in zip(found, found[1:])]
        print("the objects call in a circle: " + "; ".join(steps))
        failed = True
    if not needed:
        print("no objects read: " + " ".join(args.archives))
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

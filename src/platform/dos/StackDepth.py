#!/usr/bin/env python3
"""Worst-case stack depth of the DOS program, from GCC's call graphs.

Two stacks matter: the engine's, inside the WorkSegment (from engineEntry,
with a few bytes for each callback thunk, which moves to the program's
stack at once), and the program's (from dosMain; the engine's callbacks run
on it below the point where the gate was entered). Indirect calls are the
Platform's virtual functions (the DOS platform's methods) and, inside the
gate, the stream callbacks. Each call adds its 4-byte return address.
Fails when either stack leaves less than the given margin for interrupt
handlers, which run on whatever stack is current.
"""
import re
import sys

RETURN = 4
# runInWorkSegment: four saved registers and its return address; a thunk's
# call into the program: two pushed arguments and a return address.
GATE_ENTRY = 16
THUNK_ON_ENGINE_STACK = 4 + 2
THUNK_ON_PROGRAM_STACK = 8
CALLBACKS = ("readArchive", "writeTempFile", "splitBlock")
# Recursion the code bounds itself: a 16-bit number has at most five digits.
BOUNDED_RECURSION = {"printDecimal": 5}


def load(paths):
    frame, edges, names = {}, {}, {}
    for path in paths:
        text = open(path, encoding="utf-8", errors="replace").read()
        for m in re.finditer(r'node: \{ title: "([^"]+)" label: "([^"]*)"', text):
            title, label = m.group(1), m.group(2)
            key = title.split(":")[-1]
            names[key] = label.split("\\n")[0]
            s = re.search(r"(\d+) bytes \((static|dynamic,bounded)\)", label)
            if s:
                frame[key] = int(s.group(1))
            elif "bytes (dynamic)" in label:
                sys.exit(f"stack: {names[key]} has an unbounded frame")
        for m in re.finditer(r'edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)"', text):
            edges.setdefault(m.group(1).split(":")[-1], []).append(m.group(2).split(":")[-1])
    return frame, edges, names


def main():
    engine_limit, program_limit, margin = map(int, sys.argv[1:4])
    frame, edges, names = load(sys.argv[4:])
    platform = [k for k, n in names.items() if "sfx::DosPlatform::" in n and k in frame]
    callbacks = [k for k, n in names.items() if any(f"sfx::{c}(" in n for c in CALLBACKS) and k in frame]
    by_name = {}
    for k, n in names.items():
        short = n.split("(")[0].split(" ")[-1]
        by_name[short] = by_name[short.removeprefix("sfx::")] = k

    def indirect_targets(fn):
        # Inside the gate an indirect call is a stream callback; anywhere
        # else it is a virtual call into the platform.
        n = names.get(fn, "")
        return callbacks if "gateRead" in n or "gateWrite" in n else platform

    def depth(fn, seen=()):
        if fn in seen:
            sys.exit(f"stack: recursion through {names.get(fn, fn)}")
        best = 0
        repeat = 1
        for target in edges.get(fn, []):
            if target == fn:
                repeat = next((k for c, k in BOUNDED_RECURSION.items() if f"sfx::{c}(" in names.get(fn, "")), None)
                if repeat is None:
                    sys.exit(f"stack: recursion through {names.get(fn, fn)}")
                continue
            targets = indirect_targets(fn) if target == "__indirect_call" else [target]
            for t in targets:
                best = max(best, RETURN + depth(t, seen + (fn,)))
        return (repeat - 1) * (frame.get(fn, 0) + RETURN) + frame.get(fn, 0) + best

    # The engine: its callbacks are the thunks, which leave the stack at once.
    def engine_depth(fn, seen=()):
        if fn in seen:
            sys.exit(f"stack: recursion through {names.get(fn, fn)} in the engine")
        best = 0
        for target in edges.get(fn, []):
            if target == "__indirect_call":
                best = max(best, THUNK_ON_ENGINE_STACK)
            else:
                best = max(best, RETURN + engine_depth(target, seen + (fn,)))
        return frame.get(fn, 0) + best

    engine = RETURN + engine_depth(by_name["engineEntry"])
    gate = max(depth(by_name[g]) for g in ("gateRead", "gateWrite"))
    program = RETURN + depth(by_name["dosMain"])
    # The deepest point that enters the gate, plus the gate, plus a callback.
    unpack_entry = RETURN + deepest_call_to(by_name, edges, frame, names, "unpackStream")
    program = max(program, unpack_entry + GATE_ENTRY + THUNK_ON_PROGRAM_STACK + gate)
    print(f"stack: engine {engine} of {engine_limit} bytes, program {program} of {program_limit} bytes")
    for used, limit, what in ((engine, engine_limit, "engine"), (program, program_limit, "program")):
        if used + margin > limit:
            sys.exit(f"stack: the {what} needs {used} bytes and {margin} for interrupts, but has {limit}")


def deepest_call_to(by_name, edges, frame, names, callee_name):
    """Stack in use when `callee_name` is called, at its deepest caller path from dosMain."""
    callee = by_name[callee_name]
    memo = {}

    def walk(fn, seen):
        if fn == callee:
            return 0
        if fn in memo:
            return memo[fn]
        best = None
        for target in edges.get(fn, []):
            if target in seen or target == "__indirect_call":
                continue
            d = walk(target, seen | {fn})
            if d is not None:
                d += frame.get(fn, 0) + RETURN
                best = d if best is None else max(best, d)
        memo[fn] = best
        return best

    return walk(by_name["dosMain"], frozenset()) or 0


if __name__ == "__main__":
    main()

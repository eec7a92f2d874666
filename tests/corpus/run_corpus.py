#!/usr/bin/python3
"""Makes the corpus (make_corpus.py), runs `CLI check --json` on every clip and
compares the file checks' findings with expected.tsv.

usage: run_corpus.py CLI OUTDIR [CLIP...]

Prints one line per row of the table, PASS or FAIL with what was found, and
exits 1 when a row fails (2 when the corpus itself could not be made).
"""

import json
import os
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, HERE)
import make_corpus  # noqa: E402

TOLERANCE = 2 / make_corpus.FPS + 1e-6  # two frames
LISTS = ("fatal", "medium", "minor", "note")


def read_table(path):
    rows = []
    with open(path) as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            cols = line.split("\t")
            if len(cols) != 6:
                raise SystemExit(f"{path}:{n}: {len(cols)} columns, want 6")
            clip, opts, kind, lst, tin, tout = cols
            if lst not in LISTS + ("absent", "nofatal"):
                raise SystemExit(f"{path}:{n}: unknown list {lst}")
            rows.append({"line": n, "clip": clip, "options": "" if opts == "-" else opts, "kind": kind,
                         "list": lst, "in": None if tin == "-" else float(tin),
                         "out": None if tout == "-" else float(tout)})
    return rows


def check_table(rows):
    """The table itself: known clips, every clip covered, every clean clip
    asked for no fatal finding."""
    known = set(make_corpus.CLIPS)
    named = {r["clip"] for r in rows}
    bad = named - known
    if bad:
        raise SystemExit(f"expected.tsv names clips make_corpus.py does not make: {sorted(bad)}")
    missing = known - named
    if missing:
        raise SystemExit(f"clips without a row in expected.tsv: {sorted(missing)}")
    for c in sorted(c for c in named if c.startswith("clean_")):
        if not any(r["clip"] == c and r["kind"] == "*" and r["list"] == "nofatal" for r in rows):
            raise SystemExit(f"clean clip {c} has no '* nofatal' row")


def run_check(cli, path, options, home):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=home,
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_CACHE_HOME=os.path.join(home, "cache"))
    cmd = [cli, "check", "--json"] + shlex.split(options) + [path]
    try:
        r = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=600)
    except subprocess.TimeoutExpired:
        return None, "check did not end in 600 s"
    start = r.stdout.find("{")
    if start < 0:
        err = (r.stderr.strip().splitlines() or ["no output"])[-1]
        return None, f"no JSON (exit {r.returncode}): {err}"
    try:
        return json.loads(r.stdout[start:]), None
    except json.JSONDecodeError as e:
        return None, f"unreadable JSON (exit {r.returncode}): {e}"


def near(a, b):
    return a is not None and abs(a - b) <= TOLERANCE


def span(f):
    def s(x):
        return "-" if x is None else f"{x:.2f}"
    return f"{f['list']}@{s(f.get('time_in'))}-{s(f.get('time_out'))}"


def judge(row, result):
    """(passed, what was found)"""
    doc, err = result
    if err:
        return False, err
    qc = doc.get("qc") or []
    if row["kind"] == "*":
        fatal = [f for f in qc if f.get("list") == "fatal"]
        return not fatal, "fatal: " + (", ".join(f"{f['kind']} {span(f)}" for f in fatal) if fatal else "none")
    mine = [f for f in qc if f.get("kind") == row["kind"]]
    found = ", ".join(span(f) for f in mine) or "none"
    if row["list"] == "absent":
        return not mine, found
    if row["list"] == "nofatal":
        return not any(f.get("list") == "fatal" for f in mine), found
    for f in mine:
        if f.get("list") != row["list"]:
            continue
        if row["in"] is not None and not near(f.get("time_in"), row["in"]):
            continue
        if row["out"] is not None and not near(f.get("time_out"), row["out"]):
            continue
        return True, found
    return False, found


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    cli, outdir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    only = set(sys.argv[3:])
    rows = read_table(os.path.join(HERE, "expected.tsv"))
    check_table(rows)
    if only:
        rows = [r for r in rows if r["clip"] in only]
    clips = sorted({r["clip"] for r in rows})
    try:
        make_corpus.make(outdir, clips)
    except SystemExit as e:
        print(f"corpus not made: {e}")
        return 2
    runs = sorted({(r["clip"], r["options"]) for r in rows})
    with tempfile.TemporaryDirectory(prefix="home-", dir=outdir) as home:
        with ThreadPoolExecutor(2) as ex:
            results = dict(zip(runs, ex.map(
                lambda k: run_check(cli, make_corpus.path_of(outdir, k[0]), k[1], home), runs)))
    failed = 0
    width = max(len(r["clip"]) for r in rows)
    print(f"\n{'':4} {'clip':{width}} {'options':18} {'kind':12} {'expect':8} {'in':>5} {'out':>5}  found")
    for r in rows:
        ok, found = judge(r, results[(r["clip"], r["options"])])
        failed += not ok

        def s(x):
            return "-" if x is None else f"{x:.1f}"
        print(f"{'PASS' if ok else 'FAIL'} {r['clip']:{width}} {r['options'] or '-':18} {r['kind']:12} "
              f"{r['list']:8} {s(r['in']):>5} {s(r['out']):>5}  {found}")
    print(f"\n{len(rows) - failed} of {len(rows)} rows pass")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

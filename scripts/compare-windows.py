#!/usr/bin/env python3
"""Runs the Linux dpx and the Windows dpx.exe (under wine) on the same
projects and compares what they leave behind.

Usage: compare-windows.py LINUX_DPX WINDOWS_DPX_EXE WINE

The projects are the end-to-end cases in tests/cases (see the README there),
each made afresh for each build; a case with a `windows:` line is left out.
Both builds must end with the case's exit status and last console line, with
the same console, and leave the same files with the same content, except that
  - the Windows build ends its lines with CR LF: every file it writes must,
    and with the CRs taken out it must equal the Linux build's file;
  - the r2c ":CreationDate" line holds the time of the run.
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CASES = ROOT / "tests/cases"
BASES = {"small": ROOT / "tests/driver/fixtures/small", "example": ROOT / "examples/tamarack_creek", "empty": None}


def read_case(folder):
    """The settings of case.txt: a dict of the single keys and, under
    "edits", the list of (key, words) of the edits in their order."""
    case = {"name": folder.name, "folder": folder, "edits": []}
    for line in (folder / "case.txt").read_text().split("\n"):
        if not line or line.startswith("#"):
            continue
        key, colon, value = line.partition(":")
        if not colon:
            raise ValueError(f"{folder / 'case.txt'}: no key in '{line}'")
        value = value[1:] if value.startswith(" ") else value
        if key in ("remove", "rename", "copy", "link"):
            case["edits"].append((key, value.split(" ")))
        else:
            case[key] = value
    case["args"] = case.get("args", "").split()
    case["exit"] = int(case["exit"])
    return case


def make_project(case, d):
    """Makes the case's project in the folder d, which must not exist."""
    base = BASES[case.get("base", "small")]
    if base:
        shutil.copytree(base, d)
    else:
        d.mkdir(parents=True)
    inputs = case["folder"] / "input"
    if inputs.is_dir():
        shutil.copytree(inputs, d, dirs_exist_ok=True)
    for key, words in case["edits"]:
        if key == "remove":
            (d / words[0]).unlink()
        elif key == "rename":
            (d / words[0]).rename(d / words[1])
        elif key == "copy":
            if (d / words[0]).is_dir():
                shutil.copytree(d / words[0], d / words[1])
            else:
                shutil.copyfile(d / words[0], d / words[1])
        elif key == "link":
            (d / words[0]).symlink_to(words[1])


def all_cases():
    return [read_case(f) for f in sorted(CASES.iterdir()) if (f / "case.txt").is_file()]


def digest(p):
    return hashlib.sha256(p.read_bytes()).hexdigest()


def files_of(d):
    # not the lock file a run leaves in the project folder: it holds the id of its process
    return {str(p.relative_to(d)): p for p in sorted(d.rglob("*")) if p.is_file() and p != d / ".dpx.lock"}


def without_creation_date(lines):
    return [l for l in lines if not l.startswith(b":CreationDate")]


def last_line(console):
    lines = console.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    return lines[-1].decode(errors="replace") if lines else ""


def compare_case(case, lin, win, before, lin_run, win_run):
    faults = []
    for side, run, console in (("Linux", lin_run, lin_run.stdout),
                               ("Windows", win_run, win_run.stdout.replace(b"\r\n", b"\n"))):
        if run.returncode != case["exit"]:
            faults.append(f"exit status: {side} {run.returncode}, the case {case['exit']}")
        if last_line(console) != case["last_line"]:
            faults.append(f"last line: {side} '{last_line(console)}', the case '{case['last_line']}'")
    lin_con = lin_run.stdout.split(b"\n")
    win_con = win_run.stdout.replace(b"\r\n", b"\n").split(b"\n")
    if lin_con != win_con:
        faults.append("console differs:\n--- Linux\n" + lin_run.stdout.decode(errors="replace") +
                      "--- Windows\n" + win_run.stdout.decode(errors="replace"))
    lf, wf = files_of(lin), files_of(win)
    if set(lf) != set(wf):
        faults.append(f"files: only Linux {sorted(set(lf) - set(wf))}, only Windows {sorted(set(wf) - set(lf))}")
    written = 0
    for rel in sorted(set(lf) & set(wf)):
        lt, wt = lf[rel].read_bytes(), wf[rel].read_bytes()
        if before.get(rel) == digest(wf[rel]):
            if lt != wt:
                faults.append(f"{rel}: an input file changed on Linux")
            continue
        written += 1
        lines = wt.split(b"\r\n")
        if any(b"\n" in l or b"\r" in l for l in lines) or (wt and lines[-1] != b""):
            faults.append(f"{rel}: a line of the Windows file does not end with CR LF")
        if b"\r" in lt:
            faults.append(f"{rel}: the Linux file has a CR")
        if without_creation_date(lines) != without_creation_date(lt.split(b"\n")):
            faults.append(f"{rel}: content differs")
    return faults, written


def main():
    linux_dpx, windows_dpx, wine = (os.path.abspath(a) for a in sys.argv[1:4])
    cases = [c for c in all_cases() if "windows" not in c]
    work = Path(tempfile.mkdtemp(prefix="dpx-windows-"))
    # A wine of our own: its prefix and home in the temporary folder, no
    # messages, no offer to install .NET or a browser engine, no menu entries.
    home = work / "home"
    env = dict(os.environ, WINEPREFIX=str(work / "wineprefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d", HOME=str(home),
               XDG_CONFIG_HOME=str(home / ".config"), XDG_DATA_HOME=str(home / ".local/share"),
               XDG_CACHE_HOME=str(home / ".cache"))
    home.mkdir()
    wineserver = Path(wine).with_name("wineserver64")
    if not wineserver.exists():
        wineserver = Path(wine).with_name("wineserver")
    failed = 0
    try:
        t0 = time.monotonic()
        subprocess.run([wine, "wineboot", "--init"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300, check=False)
        print(f"wine prefix made in {time.monotonic() - t0:.1f} s", flush=True)
        for case in cases:
            t = time.monotonic()
            dirs = {side: work / case["name"] / side for side in ("linux", "windows")}
            for d in dirs.values():
                make_project(case, d)
            before = {rel: digest(p) for rel, p in files_of(dirs["windows"]).items()}
            lin_run = subprocess.run([linux_dpx, *case["args"]], cwd=dirs["linux"], stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, timeout=120)
            win_run = subprocess.run([wine, windows_dpx, *case["args"]], cwd=dirs["windows"], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=300)
            faults, written = compare_case(case, dirs["linux"], dirs["windows"], before, lin_run, win_run)
            print(f"{'FAIL' if faults else 'ok  '} {case['name']}: exit {lin_run.returncode}, {written} files "
                  f"written, '{last_line(lin_run.stdout)}' ({time.monotonic() - t:.1f} s)", flush=True)
            for f in faults:
                print("     " + f.replace("\n", "\n     "))
            failed += bool(faults)
    finally:
        subprocess.run([str(wineserver), "-k"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        shutil.rmtree(work, ignore_errors=True)
    skipped = len(all_cases()) - len(cases)
    print(f"Windows build: {len(cases) - failed} of {len(cases)} cases match the Linux build "
          f"({skipped} cases for Linux only)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

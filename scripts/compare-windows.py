#!/usr/bin/env python3
"""Runs the Linux dpx and the Windows dpx.exe (under wine) on the same
projects and compares what they leave behind.

Usage: compare-windows.py LINUX_DPX WINDOWS_DPX_EXE WINE

Each case is a fresh copy of a project (the bundled example or an end-to-end
test project, with the changes the case makes). Both builds must end with the
same exit status and console, and leave the same files with the same content,
except that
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
SMALL = ROOT / "tests/driver/fixtures/small"
EXAMPLE = ROOT / "examples/tamarack_creek"

PT2_HEADER = (":FileType pt2  ASCII  EnSim 1.0\n:UnitConversion 1.0\n:InitHeatDeficit 0.0\n"
              ":AttributeName 1 Class1\n:AttributeName 2 Class2\n:EndHeader\n")


def small_event(pt2, r2c):
    return (":year 2018\r\n:month 3\r\n:day 1\r\n:hour 6\r\n:basinfilename basin\\small_shd.r2c\r\n"
            f":snowcoursefile {pt2}\r\n:griddedinitsnowweq {r2c}\r\n")


def write(name, text):
    def edit(d):
        (d / name).parent.mkdir(parents=True, exist_ok=True)
        (d / name).write_bytes(text.encode())
    return edit


def remove(name):
    return lambda d: (d / name).unlink()


def replace(name, old, new):
    def edit(d):
        t = (d / name).read_bytes()
        assert old.encode() in t, (name, old)
        (d / name).write_bytes(t.replace(old.encode(), new.encode()))
    return edit


def rename(old, new):
    return lambda d: (d / old).rename(d / new)


# name, project (None: an empty folder), arguments, changes
CASES = [
    ("example", EXAMPLE, [], []),
    ("example, date argument", EXAMPLE, ["20190315"], []),
    ("small", SMALL, [], []),
    ("small, date argument", SMALL, ["20180301"],
     [write("event/event.evt", small_event("snow1\\other_crs.pt2", "snow1\\other_swe.r2c"))]),
    ("small, argument that is no date", SMALL, ["201803011"], []),
    ("small, help", SMALL, ["--help"], []),
    # a quoted name keeps its slashes (unquoted, a name ends at the first one)
    ("small, forward slashes", SMALL, [],
     [write("event/event.evt", small_event("'snow1/20180301_crs.pt2'", "'snow1/20180301_swe.r2c'"))]),
    ("small, names in other case", SMALL, [],
     [rename("event/event.evt", "event/EVENT.Evt"), rename("event", "EVENT"),
      rename("basin/small_shd.r2c", "basin/Small_SHD.r2c"), rename("basin", "Basin"),
      rename("snow1/20180301_crs.pt2", "snow1/20180301_CRS.PT2"), rename("snow1", "SNOW1")]),
    ("small, no stations", SMALL, [], [write("snow1/20180301_crs.pt2", PT2_HEADER)]),
    ("small, one station", SMALL, [],
     [write("snow1/20180301_crs.pt2", PT2_HEADER + "502500.0 5001000.0 Lone 42.5 -1.0\n")]),
    ("small, class count zero", SMALL, [],
     [replace("basin/small_shd.r2c", ":ClassCount         2", ":ClassCount         0")]),
    ("small, no event file", SMALL, [], [remove("event/event.evt")]),
    ("small, old watershed format", SMALL, [], [write("event/event.evt", ":basinfilename basin\\small.shd\n")]),
    ("small, watershed file missing", SMALL, [], [write("event/event.evt", ":basinfilename basin\\none_shd.r2c\n")]),
    ("small, snow-course file missing", SMALL, [],
     [write("event/event.evt", ":basinfilename basin\\small_shd.r2c\n:snowcoursefile snow1\\none_crs.pt2\n")]),
    ("empty folder", None, [], []),
]


def digest(p):
    return hashlib.sha256(p.read_bytes()).hexdigest()


def files_of(d):
    return {str(p.relative_to(d)): p for p in sorted(d.rglob("*")) if p.is_file()}


def without_creation_date(lines):
    return [l for l in lines if not l.startswith(b":CreationDate")]


def compare_case(name, lin, win, before, lin_run, win_run):
    faults = []
    if lin_run.returncode != win_run.returncode:
        faults.append(f"exit status: Linux {lin_run.returncode}, Windows {win_run.returncode}")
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
        for name, project, args, changes in CASES:
            t = time.monotonic()
            case_dir = work / name.replace(", ", "-").replace(" ", "_")
            dirs = {}
            for side in ("linux", "windows"):
                d = case_dir / side
                if project:
                    shutil.copytree(project, d)
                else:
                    d.mkdir(parents=True)
                for change in changes:
                    change(d)
                dirs[side] = d
            before = {rel: digest(p) for rel, p in files_of(dirs["windows"]).items()}
            lin_run = subprocess.run([linux_dpx, *args], cwd=dirs["linux"], stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, timeout=120)
            win_run = subprocess.run([wine, windows_dpx, *args], cwd=dirs["windows"], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=300)
            faults, written = compare_case(name, dirs["linux"], dirs["windows"], before, lin_run, win_run)
            stop_line = lin_run.stdout.rstrip(b"\n").split(b"\n")[-1].decode(errors="replace")
            print(f"{'FAIL' if faults else 'ok  '} {name}: exit {lin_run.returncode}, {written} files written, "
                  f"'{stop_line}' ({time.monotonic() - t:.1f} s)", flush=True)
            for f in faults:
                print("     " + f.replace("\n", "\n     "))
            failed += bool(faults)
    finally:
        subprocess.run([str(wineserver), "-k"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        shutil.rmtree(work, ignore_errors=True)
    print(f"Windows build: {len(CASES) - failed} of {len(CASES)} cases match the Linux build")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks dpx-report.exe in the Windows package, the package's one version,
and README.txt's example, under wine.

Usage: check-windows-report.py LINUX_DPX LINUX_DPX_REPORT PACKAGE_ZIP WINE

  - one version, src/common/version.h's, in the zip's name, README.txt,
    "dpx --version" and "dpx-report --version" of both builds, both exes'
    version resources and report.txt's header;
  - every command of README.txt's example section runs as written, under
    wine's cmd, from the unpacked package, and ends with exit status 0;
  - the same commands with the Linux dpx and dpx-report on a copy of the
    example: the Windows build writes every file the Linux build writes
    except the maps, plots and GeoTIFFs; each CSV file is the Linux build's
    byte for byte apart from its CR LF line ends, and the other text files
    are the same line by line (the r2c creation time aside), except that
    report.txt and season.txt list the files this build writes and name the
    ones it leaves out.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
EXAMPLE = ROOT / "examples/tamarack_creek"
# The files a build without GDAL, Cairo and netCDF leaves out: maps, plots,
# GeoTIFFs and NetCDF cubes.
GRAPHIC = re.compile(r"\.(png|tif|nc)$")


class checks:
    def __init__(self):
        self.failed = 0
        self.count = 0

    def case(self, name, faults):
        self.count += 1
        self.failed += bool(faults)
        print(f"{'FAIL' if faults else 'ok  '} {name}", flush=True)
        for f in faults:
            print("     " + str(f).replace("\n", "\n     "))


def files_of(d):
    # .dpx.lock holds the id of the process that last ran dpx there: it
    # differs from run to run.
    return {p.relative_to(d).as_posix(): p for p in sorted(d.rglob("*"))
            if p.is_file() and p.name != ".dpx.lock"}


def text_lines(data):
    """The lines of a text file, CR LF or LF, without the creation time."""
    return [l for l in data.replace(b"\r\n", b"\n").split(b"\n") if not l.startswith(b":CreationDate")]


def source_version():
    m = re.search(r'program_version = "([0-9.]+)"', (ROOT / "src/common/version.h").read_text())
    return m.group(1)


def example_commands(readme):
    """The commands of README.txt's section "Trying the example": its lines
    indented by four blanks."""
    lines = readme.replace("\r\n", "\n").split("\n")
    start = lines.index("Trying the example")
    commands = []
    for line in lines[start + 2:]:
        if line.endswith("---") or (commands and not line.startswith("    ") and line.strip()):
            break
        if line.startswith("    ") and line.strip():
            commands.append(line.strip())
    return commands


class wine_runner:
    def __init__(self, wine, work):
        self.wine = wine
        home = work / "home"
        home.mkdir()
        self.env = dict(os.environ, WINEPREFIX=str(work / "wineprefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d", HOME=str(home),
                        XDG_CONFIG_HOME=str(home / ".config"), XDG_DATA_HOME=str(home / ".local/share"),
                        XDG_CACHE_HOME=str(home / ".cache"))
        subprocess.run([wine, "wineboot", "--init"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300, check=False)

    def run(self, d, *command):
        return subprocess.run([self.wine, *command], cwd=d, env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=600)

    def stop(self):
        server = Path(self.wine).with_name("wineserver64")
        if not server.exists():
            server = Path(self.wine).with_name("wineserver")
        subprocess.run([str(server), "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=False)


def version_resource_faults(exe, version, name):
    data = Path(exe).read_bytes()
    faults = []
    for key, value in (("ProductName", "dpx"), ("ProductVersion", version), ("FileVersion", version),
                       ("InternalName", name), ("OriginalFilename", name + ".exe")):
        if not re.search(re.escape(key.encode("utf-16-le")) + rb"(\x00\x00)+" + re.escape(value.encode("utf-16-le")),
                         data):
            faults.append(f"{Path(exe).name}: no {key} {value!r} in the version resource")
    if not re.search(rb"<activeCodePage[^>]*>UTF-8</activeCodePage>", data):
        faults.append(f"{Path(exe).name}: the manifest does not ask for UTF-8")
    return faults


def check_versions(c, r, linux_dpx, linux_report, zip_path, top):
    version = source_version()
    faults = []
    if zip_path.name != f"dpx-{version}-windows-x86_64.zip":
        faults.append(f"the package is {zip_path.name}, for version {version}")
    readme = (top / "README.txt").read_text(encoding="utf-8")
    if not readme.startswith(f"dpx {version} for Windows"):
        faults.append(f"README.txt starts {readme[:30]!r}")
    if f"package, {version}:" not in readme.replace("\r\n", "\n").replace("\n", " "):
        faults.append("README.txt's Versions section does not give the version")
    for name, linux_exe in (("dpx", linux_dpx), ("dpx-report", linux_report)):
        wanted = f"{name} {version}"
        lin = subprocess.run([linux_exe, "--version"], stdout=subprocess.PIPE, check=False).stdout.decode().strip()
        win = r.run(top, str(top / f"{name}.exe"), "--version").stdout.decode().strip()
        for side, shown in (("Linux", lin), ("Windows", win)):
            if shown != wanted:
                faults.append(f"{side} {name} --version shows {shown!r}, not {wanted!r}")
        faults += version_resource_faults(top / f"{name}.exe", version, name)
    c.case(f"one version, {version}: zip, README.txt, --version, version resources", faults)
    return version


def run_example(c, r, linux_dpx, linux_report, top, work):
    """README.txt's example, as written under wine and translated on Linux.
    Returns the two project folders."""
    commands = example_commands((top / "README.txt").read_text(encoding="utf-8"))
    lin = work / "linux" / "tamarack_creek"
    shutil.copytree(EXAMPLE, lin)
    faults = [] if commands else ["no commands in README.txt's section \"Trying the example\""]
    win_dir = top
    lin_dir = lin.parent
    for command in commands:
        words = command.split()
        if words[0] == "cd":
            win_dir, lin_dir = win_dir / words[1], lin_dir / words[1]
            if not win_dir.is_dir():
                faults.append(f"{command}: no such folder in the package")
                break
            continue
        run = r.run(win_dir, "cmd", "/c", command)
        if run.returncode != 0:
            out = run.stdout.decode(errors="replace").replace("\r\n", "\n").rstrip().split("\n")
            faults.append(f"{command}: exit {run.returncode}, '{out[-1] if out else ''}'")
        exe = {"..\\dpx": linux_dpx, "..\\dpx-report": linux_report}.get(words[0])
        if exe is None:
            faults.append(f"{command}: not a command of dpx or dpx-report from the example folder")
            continue
        lin_run = subprocess.run([exe, *words[1:]], cwd=lin_dir, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 timeout=600, check=False)
        if lin_run.returncode != 0:
            faults.append(f"{command} on Linux: exit {lin_run.returncode}")
    c.case(f"README.txt's example runs as written: {'; '.join(commands)}", faults)
    return lin, win_dir


def listed_and_left_out(lines, listing):
    """A summary's lines without its file list and its left-out lines, the
    list's names and the left-out lines' text."""
    kept, names, left_out = [], [], b""
    in_left_out = False
    for line in lines:
        if line.startswith(listing):
            names = line.split(b"/: ", 1)[1].split(b", ")
            continue
        if line.startswith(b"(not written by this build"):
            in_left_out = True
        if in_left_out:
            left_out += line
            in_left_out = not line.endswith(b")")
            continue
        kept.append(line)
    return kept, names, left_out


def compare_example(c, lin, win, version):
    lf, wf = files_of(lin), files_of(win)
    inputs = set(files_of(EXAMPLE))
    faults = []
    wanted = {rel for rel in lf if not GRAPHIC.search(rel)}
    if set(wf) != wanted:
        faults.append(f"files: only Linux {sorted(wanted - set(wf))}, only Windows {sorted(set(wf) - wanted)}")
    if not any(GRAPHIC.search(rel) for rel in lf):
        faults.append("the Linux build wrote no maps or GeoTIFFs")
    csvs = sorted(rel for rel in set(lf) & set(wf) if rel.endswith(".csv"))
    if len(csvs) < 4:
        faults.append(f"only these CSV files: {csvs}")
    for rel in sorted(set(lf) & set(wf) - inputs):
        lin_data, win_data = lf[rel].read_bytes(), wf[rel].read_bytes()
        if win_data.replace(b"\r\n", b"").find(b"\n") >= 0:
            faults.append(f"{rel}: a line of the Windows build's does not end with CR LF")
        if rel.endswith(".csv"):
            if win_data.replace(b"\r\n", b"\n") != lin_data:
                faults.append(f"{rel}: not the Linux build's, byte for byte apart from the line ends")
            continue
        summary = {"report.txt": b"Report in ", "season.txt": b"Season in "}.get(Path(rel).name)
        if summary is None:
            if text_lines(win_data) != text_lines(lin_data):
                faults.append(f"{rel}: content differs")
            continue
        lin_kept, lin_names, lin_left_out = listed_and_left_out(text_lines(lin_data), summary)
        win_kept, win_names, win_left_out = listed_and_left_out(text_lines(win_data), summary)
        if win_kept != lin_kept:
            faults.append(f"{rel}: differs beyond its file list")
        if lin_left_out:
            faults.append(f"{rel}: the Linux build names files it leaves out")
        written = [n.decode() for n in win_names]
        shown = [n.decode() for n in lin_names if not GRAPHIC.search(n.decode())]
        if written != shown:
            faults.append(f"{rel}: lists {written}, not {shown}")
        graphic = {b".png", *(GRAPHIC.search(n.decode()).group(0).encode() for n in lin_names
                                if GRAPHIC.search(n.decode()))}
        for name in (b"GDAL", b"Cairo", b"netCDF", *sorted(graphic)):
            if name not in win_left_out:
                faults.append(f"{rel}: its left-out lines do not name {name.decode()}: {win_left_out!r}")
        if Path(rel).name == "report.txt":
            header = f"dpx-report {version}".encode()
            for side, lines in (("Linux", text_lines(lin_data)), ("Windows", text_lines(win_data))):
                if len(lines) < 2 or not lines[1].endswith(header):
                    faults.append(f"{rel}: the {side} build's second line does not name {header.decode()}")
    c.case(f"the example's files against the Linux build's; CSVs byte for byte: {', '.join(csvs)}", faults)


def main():
    linux_dpx, linux_report, zip_path, wine = (os.path.abspath(a) for a in sys.argv[1:5])
    zip_path = Path(zip_path)
    work = Path(tempfile.mkdtemp(prefix="dpx-windows-report-"))
    c = checks()
    r = None
    try:
        r = wine_runner(wine, work)
        with zipfile.ZipFile(zip_path) as z:
            z.extractall(work / "package")
        top = work / "package" / zip_path.stem
        version = check_versions(c, r, linux_dpx, linux_report, zip_path, top)
        lin, win = run_example(c, r, linux_dpx, linux_report, top, work)
        compare_example(c, lin, win, version)
    finally:
        if r:
            r.stop()
        shutil.rmtree(work, ignore_errors=True)
    print(f"dpx-report.exe, version and README.txt: {c.count - c.failed} of {c.count} checks pass")
    return 1 if c.failed else 0


if __name__ == "__main__":
    sys.exit(main())

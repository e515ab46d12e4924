#!/usr/bin/env python3
"""Checks what only the Windows build has: its package, its resources and
manifest, its console window, and the Windows ways of the command line.

Usage: check-windows-exe.py LINUX_DPX WINDOWS_DPX_EXE PACKAGE_ZIP HOLD_FILE_EXE WINE

  - the package holds dpx.exe, README.txt (CR LF), SHA256SUMS and the example
    project, and the example runs from it unpacked as the Linux build runs it;
  - the exe carries its version and a manifest asking for long paths and
    UTF-8 as the process code page: a file named with accents in a UTF-8
    event file is found and written as on Linux;
  - alone in its console (as when double-clicked), dpx.exe waits for Enter
    before it ends; under a command prompt or without a console it never does;
  - "dpx /?" is "dpx --help", an argument after the date stops the run, and a
    result file held open by another program is named as such.
HOLD_FILE_EXE (tests/driver/windows/hold_file.cpp) holds a file open the
way an editor does.
"""
import hashlib
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SMALL = ROOT / "tests/driver/fixtures/small"
EXAMPLE = ROOT / "examples/tamarack_creek"
PROMPT = b"Press Enter to close this window."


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
    # not the lock file a run leaves in the project folder: it holds the id of its process
    return {p.relative_to(d).as_posix(): p for p in sorted(d.rglob("*")) if p.is_file() and p != d / ".dpx.lock"}


def text_lines(data):
    """The lines of a text file, CR LF or LF, without the creation time."""
    return [l for l in data.replace(b"\r\n", b"\n").split(b"\n") if not l.startswith(b":CreationDate")]


def same_outputs(lin, win, inputs):
    """Faults where the files of the two runs differ, inputs left out."""
    lf, wf = files_of(lin), files_of(win)
    faults = []
    if set(lf) != set(wf):
        faults.append(f"files: only Linux {sorted(set(lf) - set(wf))}, only Windows {sorted(set(wf) - set(lf))}")
    for rel in sorted(set(lf) & set(wf) - set(inputs)):
        if text_lines(lf[rel].read_bytes()) != text_lines(wf[rel].read_bytes()):
            faults.append(f"{rel}: content differs")
    return faults


def last_line(out):
    return out.replace(b"\r\n", b"\n").rstrip(b"\n").split(b"\n")[-1].decode(errors="replace")


class runner:
    def __init__(self, linux_dpx, windows_dpx, wine, work):
        self.linux_dpx, self.windows_dpx, self.wine, self.work = linux_dpx, windows_dpx, wine, work
        # A wine of our own: its prefix and home in the temporary folder, no
        # messages, no offer to install .NET or a browser engine.
        home = work / "home"
        home.mkdir()
        self.env = dict(os.environ, WINEPREFIX=str(work / "wineprefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d", HOME=str(home),
                        XDG_CONFIG_HOME=str(home / ".config"), XDG_DATA_HOME=str(home / ".local/share"),
                        XDG_CACHE_HOME=str(home / ".cache"))
        subprocess.run([wine, "wineboot", "--init"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300, check=False)

    def project(self, name, source, side):
        d = self.work / name / side
        if source:
            shutil.copytree(source, d)
        else:
            d.mkdir(parents=True)
        return d

    def linux(self, d, *args):
        return subprocess.run([self.linux_dpx, *args], cwd=d, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=120)

    def windows(self, d, *args, exe=None, stdin=subprocess.DEVNULL):
        """dpx.exe without a console: its input and output are pipes."""
        return subprocess.run([self.wine, exe or self.windows_dpx, *args], cwd=d, env=self.env, stdin=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=300)

    def in_console(self, d, command, answer_after=2.0, timeout=120):
        """Runs `command` under wine in a console of its own (a terminal).
        When the prompt for Enter shows, waits `answer_after` seconds and
        presses Enter. Returns (exit status, output, whether it was still
        running when Enter was pressed)."""
        master, slave = pty.openpty()
        p = subprocess.Popen([self.wine, *command], cwd=d, env=self.env, stdin=slave, stdout=slave, stderr=slave)
        os.close(slave)
        out = b""
        waiting = None
        deadline = time.monotonic() + timeout
        try:
            while time.monotonic() < deadline:
                ready, _, _ = select.select([master], [], [], 0.2)
                if ready:
                    try:
                        out += os.read(master, 65536)
                    except OSError:  # the terminal's other end is gone
                        pass
                if p.poll() is not None and not ready:
                    break
                if waiting is None and PROMPT in out:
                    time.sleep(answer_after)
                    waiting = p.poll() is None
                    os.write(master, b"\r")
            else:
                p.kill()
        finally:
            p.wait()
            os.close(master)
        # the terminal's escape sequences out
        out = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07", b"", out)
        return p.returncode, out, waiting


def check_package(c, r, zip_path, version):
    name = f"dpx-{version}-windows-x86_64"
    faults = []
    if zip_path.name != name + ".zip":
        faults.append(f"the package is {zip_path.name}, not {name}.zip for version {version}")
    with zipfile.ZipFile(zip_path) as z:
        listed = sorted(i.filename for i in z.infolist() if not i.is_dir())
    example = [f"{name}/tamarack_creek/{rel}" for rel in files_of(EXAMPLE)]
    wanted = sorted([f"{name}/dpx.exe", f"{name}/dpx-report.exe", f"{name}/README.txt", f"{name}/SHA256SUMS",
                     *example])
    if listed != wanted:
        faults.append(f"the package holds {listed}, not {wanted}")
    unpacked = r.work / "package"
    subprocess.run(["unzip", "-q", str(zip_path), "-d", str(unpacked)], check=True)
    top = unpacked / name
    if (top / "dpx.exe").read_bytes() != Path(r.windows_dpx).read_bytes():
        faults.append("its dpx.exe is not the one built")
    for rel in files_of(EXAMPLE):
        if (top / "tamarack_creek" / rel).read_bytes() != (EXAMPLE / rel).read_bytes():
            faults.append(f"its tamarack_creek/{rel} is not the example's")
    readme = (top / "README.txt").read_bytes()
    if readme.replace(b"\r\n", b"").find(b"\n") >= 0 or readme.replace(b"\r\n", b"").find(b"\r") >= 0 \
            or not readme.endswith(b"\r\n"):
        faults.append("README.txt has a line that does not end with CR LF")
    if not readme.startswith(f"dpx {version} for Windows".encode()):
        faults.append(f"README.txt does not start with the version: {readme[:40]!r}")
    sums = {}
    for line in (top / "SHA256SUMS").read_text().splitlines():
        digest, rel = line.split("  ", 1)
        sums[rel] = digest
    inside = {rel: hashlib.sha256(p.read_bytes()).hexdigest() for rel, p in files_of(top).items()
              if rel != "SHA256SUMS"}
    if sums != inside:
        faults.append(f"SHA256SUMS does not list every file with its checksum: {sums} against {inside}")
    c.case(f"package {zip_path.name}: its files, README.txt, SHA256SUMS", faults)

    # The example, run from the unpacked package as its README.txt says.
    lin = r.project("package-example", EXAMPLE, "linux")
    lin_run = r.linux(lin, "20190315")
    win_run = r.windows(top / "tamarack_creek", "20190315", exe=top / "dpx.exe")
    faults = []
    if (win_run.returncode, last_line(win_run.stdout)) != (0, "Normal ending"):
        faults.append(f"exit {win_run.returncode}, '{last_line(win_run.stdout)}'")
    if text_lines(win_run.stdout) != text_lines(lin_run.stdout):
        faults.append("the console differs from the Linux build's")
    faults += same_outputs(lin, top / "tamarack_creek", files_of(EXAMPLE))
    c.case("package: the example runs from it (..\\dpx 20190315) as on Linux", faults)
    return top


def check_resources(c, exe, version):
    data = Path(exe).read_bytes()
    faults = []
    for key, value in (("ProductName", "dpx"), ("ProductVersion", version), ("FileVersion", version),
                       ("FileDescription", "dpx: snow-course distribution")):
        # a version string: its key, NUL and padding, then the value (UTF-16)
        if not re.search(re.escape(key.encode("utf-16-le")) + rb"(\x00\x00)+" + re.escape(value.encode("utf-16-le")),
                         data):
            faults.append(f"no {key} {value!r} in the version resource")
    for setting in (rb"<longPathAware[^>]*>true</longPathAware>", rb"<activeCodePage[^>]*>UTF-8</activeCodePage>"):
        if not re.search(setting, data):
            faults.append(f"the manifest lacks {setting.decode()}")
    c.case("exe: version resource and manifest", faults)


def check_utf8_names(c, r):
    """Names with accents in a UTF-8 event file, read and written."""
    event = (":year 2018\r\n:month 3\r\n:day 1\r\n:hour 6\r\n:basinfilename basin\\rivière_shd.r2c\r\n"
             ":snowcoursefile relevés\\20180301_crs.pt2\r\n:griddedinitsnowweq relevés\\équivalent_swe.r2c\r\n")
    dirs = {}
    for side in ("linux", "windows"):
        d = r.project("utf8-names", SMALL, side)
        (d / "basin/small_shd.r2c").rename(d / "basin/rivière_shd.r2c")
        (d / "snow1").rename(d / "relevés")
        (d / "event/event.evt").write_bytes(event.encode())
        dirs[side] = d
    inputs = files_of(dirs["windows"])
    lin_run, win_run = r.linux(dirs["linux"]), r.windows(dirs["windows"])
    faults = []
    if (win_run.returncode, last_line(win_run.stdout)) != (0, "Normal ending"):
        faults.append(f"exit {win_run.returncode}, '{last_line(win_run.stdout)}'")
    if text_lines(win_run.stdout) != text_lines(lin_run.stdout):
        faults.append("the console differs from the Linux build's:\n" + win_run.stdout.decode(errors="replace"))
    if not (dirs["windows"] / "relevés/équivalent_swe.r2c").is_file():
        faults.append("relevés/équivalent_swe.r2c was not written under its name")
    faults += same_outputs(dirs["linux"], dirs["windows"], inputs)
    c.case("UTF-8 names: basin\\rivière_shd.r2c, relevés\\équivalent_swe.r2c", faults)


def check_console_window(c, r, package_top):
    # Double-clicked: dpx.exe alone in a new console. It waits for Enter,
    # then ends with the run's status: the example (copied in beside dpx.exe
    # as README.txt says) and an empty folder (a stop).
    example = r.work / "double-click-example"
    shutil.copytree(package_top / "tamarack_creek", example)
    shutil.copy(package_top / "dpx.exe", example / "dpx.exe")
    empty = r.project("double-click-an-empty-folder", None, "windows")
    shutil.copy(r.windows_dpx, empty / "dpx.exe")
    for name, d, source in (("the example", example, EXAMPLE), ("an empty folder", empty, None)):
        lin_run = r.linux(r.project("double-click-" + name.replace(" ", "-"), source, "linux"))
        status, last = lin_run.returncode, last_line(lin_run.stdout)
        rc, out, waiting = r.in_console(d, ["dpx.exe"])
        faults = []
        if not waiting:
            faults.append("it did not wait for Enter")
        if rc != status:
            faults.append(f"exit {rc}, not {status}")
        shown = [l.strip() for l in out[:out.find(PROMPT)].replace(b"\r", b"\n").split(b"\n") if l.strip()]
        before = shown[-1].decode(errors="replace") if shown else ""
        if before != last.strip():
            faults.append(f"the line before the prompt is '{before}', not '{last}'")
        c.case(f"double-click on dpx.exe in {name}: '{last}', then it waits for Enter, exit {status}", faults)

    # From a command prompt: the console is cmd's as well; no wait.
    rc, out, waiting = r.in_console(empty, ["cmd", "/c", "dpx.exe"], timeout=60)
    faults = []
    if waiting is not None or PROMPT in out:
        faults.append("it asked for Enter")
    if rc != 1:
        faults.append(f"exit {rc}, not 1")
    c.case("dpx.exe from a command prompt: no wait", faults)

    # Without a console (a script with its output in a file): no wait,
    # although its input stays open.
    t = time.monotonic()
    try:
        run = subprocess.run([r.wine, "dpx.exe"], cwd=empty, env=r.env, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
        faults = [f"it asked for Enter: {run.stdout[-80:]!r}"] if PROMPT in run.stdout else []
    except subprocess.TimeoutExpired:
        faults = [f"it did not end in {time.monotonic() - t:.0f} s"]
    c.case("dpx.exe without a console: no wait", faults)


def check_arguments(c, r):
    cases = [
        ("/? shows the help", ["/?"], 0, "  --version      show the version"),
        ("an argument after the date", ["20180301", "20180302"], 1,
         'Program aborted in dpx: the argument "20180302" is one too many; usage: dpx [yyyymmdd]'),
    ]
    help_text = r.linux(r.project("help", SMALL, "linux"), "--help").stdout
    for name, args, status, last in cases:
        lin = r.project(name.replace(" ", "_").replace("/?", "slash"), SMALL, "linux")
        win = r.project(name.replace(" ", "_").replace("/?", "slash"), SMALL, "windows")
        inputs = files_of(win)
        lin_run, win_run = r.linux(lin, *args), r.windows(win, *args)
        faults = []
        for side, run in (("Linux", lin_run), ("Windows", win_run)):
            if (run.returncode, last_line(run.stdout)) != (status, last):
                faults.append(f"{side}: exit {run.returncode}, '{last_line(run.stdout)}'")
        if text_lines(win_run.stdout) != text_lines(lin_run.stdout):
            faults.append("the consoles differ")
        if args == ["/?"] and lin_run.stdout != help_text:
            faults.append("Linux: not the --help text")
        if set(files_of(win)) != set(inputs):
            faults.append(f"files written: {sorted(set(files_of(win)) - set(inputs))}")
        c.case(f"{name}: {' '.join(args)}", faults)


def check_held_result(c, r, hold_file):
    """A result file open in another program: dpx stops and says so, and
    the file keeps its content."""
    d = r.project("held-result", SMALL, "windows")
    old = b"an older result, open in a spreadsheet\r\n"
    (d / "snow1/20180301_swe.r2c").write_bytes(old)
    holder = subprocess.Popen([r.wine, str(hold_file), "snow1\\20180301_swe.r2c"], cwd=d, env=r.env,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    faults = []
    last = ""
    try:
        if holder.stdout.readline().strip() != b"holding":
            faults.append("hold_file did not hold the file")
        run = r.windows(d)
        last = last_line(run.stdout)
        if run.returncode != 1 or "snow1\\20180301_swe.r2c" not in last or \
                not last.endswith("is it open in another program?"):
            faults.append(f"exit {run.returncode}, '{last}'")
    finally:
        holder.stdin.close()
        holder.wait(timeout=60)
    if (d / "snow1/20180301_swe.r2c").read_bytes() != old:
        faults.append("the held file changed")
    c.case(f"a result file open in another program: '{last}'", faults)


def main():
    linux_dpx, windows_dpx, zip_path, hold_file, wine = (os.path.abspath(a) for a in sys.argv[1:6])
    version = subprocess.run([linux_dpx, "--version"], stdout=subprocess.PIPE, check=True).stdout.split()[-1].decode()
    work = Path(tempfile.mkdtemp(prefix="dpx-windows-exe-"))
    wineserver = Path(wine).with_name("wineserver64")
    if not wineserver.exists():
        wineserver = Path(wine).with_name("wineserver")
    c = checks()
    r = None
    try:
        t0 = time.monotonic()
        r = runner(linux_dpx, windows_dpx, wine, work)
        print(f"wine prefix made in {time.monotonic() - t0:.1f} s", flush=True)
        check_resources(c, windows_dpx, version)
        top = check_package(c, r, Path(zip_path), version)
        check_utf8_names(c, r)
        check_arguments(c, r)
        check_held_result(c, r, hold_file)
        check_console_window(c, r, top)
    finally:
        if r:
            subprocess.run([str(wineserver), "-k"], env=r.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=False)
        shutil.rmtree(work, ignore_errors=True)
    print(f"Windows exe and package: {c.count - c.failed} of {c.count} checks pass")
    return 1 if c.failed else 0


if __name__ == "__main__":
    sys.exit(main())

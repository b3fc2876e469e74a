#!/usr/bin/env python3
"""Whole-process figures for staffcards on a pseudo-terminal of 80x25:
time to the first full frame (against starting `true` on the same pty),
peak resident memory with the largest list against an empty one, and the
bytes written to the terminal for one key, next to the cells it changed.

usage: process_figures.py STAFFCARDS_BINARY CARD_FILE_32K CARD_FILE_SMALL
"""
import fcntl
import os
import pty
import select
import shutil
import statistics
import subprocess
import struct
import sys
import tempfile
import termios
import time

ENV = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", ESCDELAY="25")
KEYS = {"F10": b"\x1b[21~", "Down": b"\x1b[B", "Up": b"\x1b[A", "Left": b"\x1b[D",
        "Right": b"\x1b[C", "Enter": b"\r", "Esc": b"\x1b"}


def spawn(argv, cwd, term="xterm-256color"):
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.chdir(cwd)
        os.execvpe(argv[0], argv, dict(ENV, TERM=term))
    return pid, fd


def read_until(fd, done, timeout=5.0):
    out = b""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], 0.02)
        if r:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                return out, True
            if not chunk:
                return out, True
            out += chunk
            if done(out):
                return out, False
    return out, False


def quiet(fd, ms=150):
    out = b""
    while True:
        r, _, _ = select.select([fd], [], [], ms / 1000)
        if not r:
            return out
        try:
            out += os.read(fd, 65536)
        except OSError:
            return out


def press(fd, *keys):
    for k in keys:
        os.write(fd, KEYS.get(k, k.encode() if isinstance(k, str) else k))
        time.sleep(0.05)


def first_frame(binary, cwd):
    t0 = time.monotonic()
    pid, fd = spawn([binary], cwd)
    read_until(fd, lambda b: "╝".encode() in b)
    t1 = time.monotonic()
    press(fd, "Esc")
    read_until(fd, lambda b: False)
    os.waitpid(pid, 0)
    t2 = time.monotonic()
    os.close(fd)
    return t1 - t0, t2 - t0


def trivial(cwd):
    t0 = time.monotonic()
    pid, fd = spawn(["true"], cwd)
    read_until(fd, lambda b: False)
    os.waitpid(pid, 0)
    os.close(fd)
    return time.monotonic() - t0


def open_file(fd, name):
    press(fd, "F10", "Enter", "Down", "Enter")
    quiet(fd)
    os.write(fd, name.encode())
    quiet(fd)
    press(fd, "Enter")


def peak_rss_kb(binary, cwd, name):
    pid, fd = spawn([binary], cwd)
    read_until(fd, lambda b: "╝".encode() in b)
    if name:
        open_file(fd, name)
    quiet(fd, 400)
    with open(f"/proc/{pid}/status") as f:
        hwm = next(int(line.split()[1]) for line in f if line.startswith("VmHWM"))
    press(fd, "Esc")
    read_until(fd, lambda b: False)
    os.waitpid(pid, 0)
    os.close(fd)
    return hwm


def abook_book(card_file, path):
    """The card file as an abook address book: name, address, the position
    as the note, the date of hiring as the anniversary."""
    with open(card_file, encoding="cp866", newline="") as f:
        lines = f.read().replace("\r", "").split("\n")
    with open(path, "w", encoding="utf-8") as out:
        out.write("# abook addressbook file\n\n[format]\nprogram=abook\nversion=0.6.1\n\n")
        for n in range(len(lines) // 4):
            name, post, date, address = lines[4 * n:4 * n + 4]
            out.write(f"[{n}]\nname={name}\naddress={address}\nnotes={post}\nanniversary={date}\n\n")


def abook_peak_rss_kb(cwd, book):
    """abook's peak resident memory with that book on screen, or None where
    abook is missing."""
    if not shutil.which("abook"):
        return None
    config = os.path.join(cwd, "abookrc")
    open(config, "w").close()
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.chdir(cwd)
        os.execvpe("abook", ["abook", "--config", config, "--datafile", book], dict(ENV, HOME=cwd))
    read_until(fd, lambda b: False, 1.5)
    quiet(fd, 400)
    with open(f"/proc/{pid}/status") as f:
        hwm = next(int(line.split()[1]) for line in f if line.startswith("VmHWM"))
    press(fd, "q")
    read_until(fd, lambda b: False, 2.0)
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    os.close(fd)
    return hwm


def bytes_per_key(binary, cwd, name, term):
    pid, fd = spawn([binary], cwd, term)
    read_until(fd, lambda b: "╝".encode() in b)
    open_file(fd, name)
    quiet(fd, 300)
    figures = {}
    press(fd, "Down")
    figures["Down"] = len(quiet(fd))
    press(fd, "Up")
    figures["Up"] = len(quiet(fd))
    press(fd, *["Down"] * 17)
    quiet(fd)
    press(fd, "Down")
    figures["Down at row 18 (scroll)"] = len(quiet(fd))
    press(fd, *["Up"] * 17)
    quiet(fd)
    press(fd, "Up")
    figures["Up at row 1 (scroll)"] = len(quiet(fd))
    press(fd, "F10", "Left", "Enter", "Enter")
    figures["sort by name (F10 Left Enter Enter)"] = len(quiet(fd, 400))
    press(fd, "Esc")
    read_until(fd, lambda b: False)
    os.waitpid(pid, 0)
    os.close(fd)
    return figures


def sort_repaint(binary, cwd, name):
    """Milliseconds from the Enter on "Фамилии" to the last byte of the repaint."""
    pid, fd = spawn([binary], cwd)
    read_until(fd, lambda b: "╝".encode() in b)
    open_file(fd, name)
    quiet(fd, 500)
    times = []
    for _ in range(5):
        press(fd, "F10", "Left", "Enter")
        quiet(fd)
        t0 = time.monotonic()
        os.write(fd, KEYS["Enter"])
        last = t0
        while True:
            r, _, _ = select.select([fd], [], [], 0.3)
            if not r:
                break
            os.read(fd, 65536)
            last = time.monotonic()
        times.append((last - t0) * 1000)
    press(fd, "Esc")
    read_until(fd, lambda b: False)
    os.waitpid(pid, 0)
    os.close(fd)
    return statistics.median(times)


def run_once(argv, cwd, stdout_path):
    """The wall time of one whole command, its output to a file."""
    with open(stdout_path, "wb") as out:
        t0 = time.monotonic()
        subprocess.run(argv, cwd=cwd, stdout=out, stderr=subprocess.DEVNULL, check=True)
        return time.monotonic() - t0


def command_ratio(ours, base, cwd, stdout_path, rounds=15, before=lambda: None):
    """The median of our command's time over the baseline's, the two run in
    turn so that a machine that speeds up or slows down (a virtual one does)
    moves both alike; `before` readies each run, untimed."""
    ratios = []
    before()
    run_once(ours, cwd, stdout_path)  # both once into the page cache
    before()
    run_once(base, cwd, stdout_path)
    for _ in range(rounds):
        before()
        a = run_once(ours, cwd, stdout_path)
        before()
        b = run_once(base, cwd, stdout_path)
        ratios.append(a / b)
    return statistics.median(ratios)


def script_commands(binary, cwd):
    """The commands for scripts against the shell tools that do the nearest
    thing, as whole processes on the same 32767 records."""
    out = os.path.join(cwd, "out")
    text = "iconv -f CP866 -t UTF-8 staff32k.txt"
    rows = [
        ("list --find", [binary, "list", "staff32k.txt", "--find", "инженер"],
         ["sh", "-c", text + " | grep -i инженер"], 1.5),
        ("list --sort post,-date,name --format json", [binary, "list", "staff32k.txt", "--sort", "post,-date,name",
                                                       "--format", "json"], ["sh", "-c", text + " | sort"], 2),
    ]
    rows += [
        ("report (text)", [binary, "report", "staff32k.txt"], ["iconv", "-f", "CP866", "-t", "UTF-8", "staff32k.txt"], 2),
        ("report --format html", [binary, "report", "staff32k.txt", "--format", "html"],
         ["iconv", "-f", "CP866", "-t", "UTF-8", "staff32k.txt"], 2),
        ("export --format vcard", [binary, "export", "staff32k.txt", "--format", "vcard"],
         ["iconv", "-f", "CP866", "-t", "UTF-8", "staff32k.txt"], 2),
    ]
    for what, ours, base, target in rows:
        ratio = command_ratio(ours, base, cwd, out)
        print(f"{what} of 32767 records / {' '.join(base[2:]) if base[0] == 'sh' else ' '.join(base)}: {ratio:.2f} "
              f"(target <= {target})" + ("" if ratio <= target else " MISSED"))
    # add to a file one card short of full, made afresh before each run.
    with open(os.path.join(cwd, "staff32k.txt"), "rb") as f:
        lines = f.read().split(b"\r\n")
    with open(os.path.join(cwd, "short.txt"), "wb") as f:
        f.write(b"\r\n".join(lines[:-5]) + b"\r\n")
    fresh = lambda: shutil.copy(os.path.join(cwd, "short.txt"), os.path.join(cwd, "work.txt"))
    add = [binary, "add", "work.txt", "--name", "Новиков Н.Н.", "--post", "инженер", "--date", "2.3.2024",
           "--address", "Псков"]
    copy = ["sh", "-c", "cp short.txt copy.txt && sync copy.txt"]
    env = dict(os.environ, XDG_STATE_HOME=cwd, HOME=cwd)
    os.environ.update(env)
    ratio = command_ratio(add, copy, cwd, out, before=fresh)
    print(f"add to a file of 32766 records / cp and sync of it: {ratio:.2f} (target <= 1.5)"
          + ("" if ratio <= 1.5 else " MISSED"))


def whole_commands(binary, cwd):
    """Export and import as whole commands against iconv on the same bytes, as processes."""
    out = os.path.join(cwd, "out")
    export = [binary, "--export", "staff32k.txt"]
    run_once(export, cwd, out)
    shutil.copy(out, os.path.join(cwd, "staff32k.csv"))
    to_utf8 = ["iconv", "-f", "CP866", "-t", "UTF-8", "staff32k.txt"]
    to_cp866 = ["iconv", "-f", "UTF-8", "-t", "CP866", "staff32k.csv"]
    imp = [binary, "--import", "staff32k.csv", "--output", "back.txt"]
    for what, ours, base, target in (("--export", export, to_utf8, 1.5), ("--import", imp, to_cp866, 1.8)):
        ratio = command_ratio(ours, base, cwd, out)
        print(f"{what} of 32767 records as a whole command / iconv as a process: {ratio:.2f} (target <= {target})"
              + ("" if ratio <= target else " MISSED"))
    workbook = [binary, "--export", "staff32k.txt", "--output", "staff32k.xlsx"]
    print(f"--export of 32767 records to XLSX / the same to CSV, whole commands: "
          f"{command_ratio(workbook, export, cwd, out):.2f}")


def main():
    binary, big, small = (os.path.abspath(a) for a in sys.argv[1:4])
    cwd = tempfile.mkdtemp(prefix="staffcards-figures-")
    shutil.copy(big, os.path.join(cwd, "staff32k.txt"))
    shutil.copy(small, os.path.join(cwd, "staff60.txt"))
    runs = [first_frame(binary, cwd) for _ in range(15)]
    base = statistics.median(trivial(cwd) for _ in range(15))
    frame = statistics.median(r[0] for r in runs)
    total = statistics.median(r[1] for r in runs)
    print(f"start to first full frame: {frame * 1000:.1f} ms ({frame / base:.1f}x starting `true` on the same pty)")
    print(f"start, first frame, Esc, exit: {total * 1000:.1f} ms (the Esc delay of 25 ms included)")
    empty = peak_rss_kb(binary, cwd, "")
    full = peak_rss_kb(binary, cwd, "staff32k.txt")
    print(f"peak resident memory: {full} KiB with 32767 records, {empty} KiB empty ({full / empty:.1f}x)")
    book = os.path.join(cwd, "staff32k.abook")
    abook_book(os.path.join(cwd, "staff32k.txt"), book)
    theirs = abook_peak_rss_kb(cwd, book)
    if theirs:
        ratio = full / theirs
        print(f"peak resident memory against abook with the same 32767 employees: {ratio:.2f}x "
              f"({full} / {theirs} KiB; the goal is 0.5x or less: {'met' if ratio <= 0.5 else 'MISSED'})")
    else:
        print("peak resident memory against abook: abook is not installed")
    print(f"Enter on \"Фамилии\" to the repaint, 32767 records: {sort_repaint(binary, cwd, 'staff32k.txt'):.1f} ms")
    whole_commands(binary, cwd)
    script_commands(binary, cwd)
    for term in ("xterm-256color", "xterm"):
        figures = bytes_per_key(binary, cwd, "staff60.txt", term)
        print(f"bytes to the terminal, TERM={term}: " + ", ".join(f"{what} {n}" for what, n in figures.items()))
    shutil.rmtree(cwd)


if __name__ == "__main__":
    main()

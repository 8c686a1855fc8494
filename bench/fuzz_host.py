#!/usr/bin/env python3
"""Fuzzes korvand2's command line and keys: random option words (good and bad
values, control bytes, odd names) and random key bytes on standard input, each
run under the sanitizer build with a time limit. Reports every crash, hang,
sanitizer report, error that is not one line, or exit status the README does
not list.

    bench/fuzz_host.py [RUNS [SEED]]      (default 300 runs, seed 1)

Needs build/test (./test.sh builds it). Runs in a temporary folder.
"""
import os
import random
import subprocess
import sys
import tempfile

BINARY = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "build", "test", "korvand2"))
DOCUMENTED = {0, 1, 2, 3, 4}
OPTIONS = ["display", "audio", "keys", "trace", "screenshot", "screendump", "record", "fps", "wav", "dro",
           "opl", "speed", "console", "help", "version", "bogus"]
VALUES = ["", "none", "off", "on", "window", "terminal", "0", "1", "2", "-1", "1e9", "nan", "x.png",
          "d/%05d.png", "d/00005.png", "1:a.png", "1:d/00005.png", "2:dump", "t.txt", "a.wav", "v.mp4",
          "/dev/full", "/dev/null", "/nonexistent/x", "2@1<esc>", "<esc>", "@0.5:2", "nuked", "woody", "utf8"]
SPICE = ["\x1b[2J", "\n", "\r", "\t", "\x07", "\x7f", "\\", "\xff", "\u00e4", "%", "%%d", "..", "/"]


def word(rng):
    if rng.random() < 0.15:
        return rng.choice(["e", "h", "0", "eh", "--", "-x"]) + rng.choice(SPICE + [""])
    name = rng.choice(OPTIONS)
    value = rng.choice(VALUES)
    if rng.random() < 0.3:
        value += rng.choice(SPICE)
    return "--" + name + ("" if rng.random() < 0.1 else "=" + value)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 300
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", SDL_VIDEODRIVER="dummy", LANG="C.UTF-8",
               ASAN_OPTIONS="detect_leaks=0")
    faults = 0
    with tempfile.TemporaryDirectory() as folder:
        os.makedirs(os.path.join(folder, "d"), exist_ok=True)
        for run in range(runs):
            args = [word(rng) for _ in range(rng.randint(1, 5))] + ["--display=none", "--speed=1"]
            keys = bytes(rng.randrange(256) for _ in range(rng.randint(0, 40)))
            try:
                p = subprocess.run([BINARY] + [a.encode("utf-8", "surrogateescape") for a in args], input=keys,
                                   capture_output=True, cwd=folder, env=env, timeout=120)
            except subprocess.TimeoutExpired:
                print(f"HANG: {args!r}")
                faults += 1
                continue
            err = p.stderr.decode("utf-8", "replace")
            lines = [l for l in err.split("\n") if l and not l.startswith("\rrecording")]
            problem = ("crash" if p.returncode < 0 else
                       "sanitizer" if "Sanitizer" in err or "runtime error" in err else
                       "undocumented exit" if p.returncode not in DOCUMENTED else
                       "not one line" if len(lines) > 1 else
                       "control byte" if any(ord(c) < 0x20 for c in "".join(lines)) else None)
            if problem:
                print(f"{problem.upper()} (exit {p.returncode}): {args!r} keys {keys!r}\n  {err[:400]!r}")
                faults += 1
    print(f"{runs} runs, {faults} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

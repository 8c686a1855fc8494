#!/usr/bin/env python3
"""dos_release_check.py CMAKE BUILD NATIVE: KORVAND2.ZIP as DOS users get it.

The zip holds KORVAND2.COM (the built one), FILE_ID.DIZ and README.TXT, in
that order; the texts are code page 437 with CR LF ends, the description fits
10 lines of 45 characters, the README an 80-column screen, and the README
names every setting character the program's own help lists. Made again from
a copy of the .COM with another time and mode, under another umask, the zip
is the same to the byte.
"""
import os
import re
import subprocess
import sys
import tempfile
import zipfile

cmake, build, native = sys.argv[1:]
source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "dos")
zip_path = os.path.join(build, "KORVAND2.ZIP")
failures = []


def fail(message):
    failures.append(message)


def text_lines(name, data):
    """The lines of a code page 437 text with CR LF ends, as str."""
    if not data.endswith(b"\r\n"):
        fail(f"{name} does not end with CR LF")
    lines = data.split(b"\r\n")[:-1] if data.endswith(b"\r\n") else data.split(b"\r\n")
    if any(b"\r" in line or b"\n" in line for line in lines):
        fail(f"{name} has a line end other than CR LF")
    # Each byte is one character of code page 437; the repository's UTF-8
    # source must be what the bytes show.
    decoded = data.decode("cp437")
    with open(os.path.join(source, "release", name), encoding="utf-8") as f:
        if decoded != f.read().replace("\n", "\r\n"):
            fail(f"{name} is not its source in code page 437")
    control = sorted({c for c in decoded if ord(c) < 32 and c not in "\r\n"})
    if control:
        fail(f"{name} has control characters {control}")
    return [line.decode("cp437") for line in lines]


with zipfile.ZipFile(zip_path) as z:
    names = z.namelist()
    if names != ["KORVAND2.COM", "FILE_ID.DIZ", "README.TXT"]:
        fail(f"the zip holds {names}")
    bad = z.testzip()
    if bad:
        fail(f"{bad} in the zip is damaged")
    files = {name: z.read(name) for name in names}

with open(os.path.join(build, "KORVAND2.COM"), "rb") as f:
    if files.get("KORVAND2.COM") != f.read():
        fail("KORVAND2.COM in the zip is not the built one")

diz = text_lines("FILE_ID.DIZ", files.get("FILE_ID.DIZ", b""))
if not 1 <= len(diz) <= 10:
    fail(f"FILE_ID.DIZ has {len(diz)} lines, not 1 to 10")
for number, line in enumerate(diz, 1):
    if len(line) > 45:
        fail(f"FILE_ID.DIZ line {number} has {len(line)} characters, more than 45")

readme = text_lines("README.TXT", files.get("README.TXT", b""))
for number, line in enumerate(readme, 1):
    if len(line) > 79:
        fail(f"README.TXT line {number} has {len(line)} characters: it wraps on an 80-column screen")

# The help's lines are "C  what it does"; the README's settings section lists
# the same characters in the same order, one a line, indented.
help_text = subprocess.run([native, "--display=none", "--console=raw", "h"], capture_output=True,
                           check=True).stdout.decode("cp437")
settings = re.findall(r"^(\S)  \S", help_text.replace("\r", ""), re.M)
if len(settings) < 8:
    fail(f"the program's help lists only {settings}")
section = []
for line in readme[readme.index("THE SETTINGS WORD") + 1:] if "THE SETTINGS WORD" in readme else []:
    if re.fullmatch(r"[A-Z][A-Z ]+", line):
        break
    section.append(line)
named = [m.group(1) for m in (re.match(r"  (\S) {2,}\S", line) for line in section) if m]
if named != settings:
    fail(f"README.TXT's settings section names {named}, the help {settings}")

# Made again with everything a build may differ in changed.
with tempfile.TemporaryDirectory() as tmp:
    com = os.path.join(tmp, "KORVAND2.COM")
    with open(com, "wb") as f:
        f.write(files.get("KORVAND2.COM", b""))
    os.chmod(com, 0o700)
    os.utime(com, (1e9, 1e9))
    again = os.path.join(tmp, "KORVAND2.ZIP")
    old_umask = os.umask(0o077)
    made = subprocess.run([cmake, f"-DCOM={com}", f"-DZIP={again}", "-P", os.path.join(source, "release.cmake")],
                          capture_output=True, text=True, env=dict(os.environ, TZ="Pacific/Kiritimati"))
    os.umask(old_umask)
    if made.returncode != 0:
        fail(f"making the zip again failed: {made.stderr.strip()}")
    else:
        with open(again, "rb") as a, open(zip_path, "rb") as b:
            if a.read() != b.read():
                fail("the zip made again differs from the built one")

for message in failures:
    print(f"FAIL: {message}", file=sys.stderr)
if failures:
    sys.exit(1)
print(f"KORVAND2.ZIP: {', '.join(names)}; FILE_ID.DIZ {len(diz)} lines; README.TXT {len(readme)} lines, "
      f"names the settings {''.join(settings)}; made again the same")

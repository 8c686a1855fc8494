#!/usr/bin/env python3
"""The include graph of the source folders, drawn by graphviz's dot.

    python3 docs/code_map.py docs/code.png

An arrow runs from a folder to each folder whose headers it includes, as
wide as the number of such includes; the show's folders are one box.
"""
import collections
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SHOW = ["shell", "timing", "display", "text_fx", "fx3d", "sound", "scenes", "data"]
# What each box holds, in the README's words; the key is the folder under src/.
BOXES = {
    "show": "the show\n" + " ".join(SHOW[:4]) + "\n" + " ".join(SHOW[4:]),
    "platform": "platform\nthe PC API (pc.h)",
    "emu": "emu\nthe emulated PC",
    "shared": "shared\nwhat every host shares",
    "host": "host\nmain, options, signals, modules",
    "host/terminal": "host/terminal\nthe terminal view",
    "host/window": "host/window\nthe SDL window (korvand2-sdl.so)",
    "host/files": "host/files\nrecorder, PNG, sound files, trace",
    "host/files/video": "host/files/video\nMP4 (korvand2-video.so)",
    "web": "web\nthe web page",
    "dos": "dos\nthe PC API on DOS (KORVAND2.COM)",
    "tools": "tools\nart converters",
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def box_of(folder):
    """The box of a folder under src/ (or tools), or None for one not drawn."""
    top = folder.split("/")[0]
    if top in SHOW:
        return "show"
    return folder if folder in BOXES else None


def arrows():
    counts = collections.Counter()
    sources = [p for d in ("src", "tools") for p in (ROOT / d).rglob("*") if p.suffix in (".h", ".cpp")]
    for path in sources:
        rel = path.relative_to(ROOT)
        folder = str(rel.parent.relative_to("src")) if rel.parts[0] == "src" else "tools"
        here = box_of(folder)
        for name in INCLUDE.findall(path.read_text()):
            target = box_of(str(pathlib.PurePosixPath(name).parent))
            if here and target and target != here:
                counts[here, target] += 1
    return counts


def dot_source(counts):
    lines = ["digraph code {", '  rankdir=TB; nodesep=0.3; ranksep=0.45;',
             '  node [shape=box, style="rounded,filled", fillcolor="#eef3fa", fontname="Helvetica", fontsize=11];',
             '  edge [color="#556677", arrowsize=0.7];']
    groups = {"the native host": [b for b in BOXES if b.startswith("host")]}
    for name, label in BOXES.items():
        if not any(name in g for g in groups.values()):
            lines.append(f'  "{name}" [label="{label}"];')
    for title, members in groups.items():
        lines.append(f'  subgraph "cluster_{title}" {{ label="{title}"; fontname="Helvetica"; fontsize=11; color="#99aabb";')
        for name in members:
            lines.append(f'    "{name}" [label="{BOXES[name]}"];')
        lines.append("  }")
    for (a, b), n in sorted(counts.items()):
        lines.append(f'  "{a}" -> "{b}" [penwidth={1 + min(n, 12) / 4:.2f}, tooltip="{n}"];')
    lines.append("}")
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: code_map.py OUTPUT.png")
    subprocess.run(["dot", "-Tpng", "-Gdpi=80", "-o", sys.argv[1]], input=dot_source(arrows()), text=True,
                   check=True)


if __name__ == "__main__":
    main()

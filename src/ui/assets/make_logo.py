#!/usr/bin/env python3
"""Draws the recorder's 300 x 300 logo (logo.png, 8-bit RGB) with ImageMagick.

A loop of the recording ring around a waveform, with the record dot: the product records all the
time into a ring and keeps the recent past. Run from this folder; the PNG is committed.
"""
import math
import subprocess

SIZE = 300
BACKGROUND = "rgb(11,13,20)"
PANEL = "rgb(18,22,36)"
OUTLINE = "rgb(31,38,55)"
ACCENT = "rgb(106,200,216)"
WHITE = "rgb(245,247,251)"
RED = "rgb(205,82,76)"

draw = [
    f"fill {PANEL} stroke {OUTLINE} stroke-width 6 roundrectangle 8,8 291,291 46,46",
    # The ring: most of a circle, open at the top right where the record dot sits.
    f"fill none stroke {ACCENT} stroke-width 16 stroke-linecap round arc 46,46 254,254 -20,290",
]
# The waveform: mirrored bars whose height follows a decaying burst, brighter toward the middle.
bars = 17
for i in range(bars):
    x = 150 + (i - bars // 2) * 9
    t = (i - bars // 2) / (bars // 2)
    height = 12 + 62 * math.exp(-3.0 * t * t) * (0.65 + 0.35 * math.cos(9.0 * t))
    colour = WHITE if abs(i - bars // 2) <= 1 else ACCENT
    draw.append(f"fill {colour} stroke none roundrectangle {x - 3},{150 - height:.0f} "
                f"{x + 3},{150 + height:.0f} 3,3")
draw.append(f"fill {RED} stroke {PANEL} stroke-width 8 circle 236,66 236,90")

args = ["convert", "-size", f"{SIZE}x{SIZE}", f"xc:{BACKGROUND}"]
for d in draw:
    args += ["-draw", d]
args += ["-type", "TrueColor", "-depth", "8", "-strip", "PNG24:logo.png"]
subprocess.run(args, check=True)

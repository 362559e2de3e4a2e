"""The 45 chat emoticons, drawn in a 32-unit square and written as 24-pixel GIFs.

Numbers follow the program's emoticon table; each picture shows what its code names.
A few are animated; their first frame is the one icons and the chat view show.
"""

import math
import os
import subprocess
import tempfile

import mvg
from mvg import Canvas, star_points

SIZE = 24

# Face palette.
FACE_TOP, FACE_BOTTOM, FACE_LINE = "#FFE27A", "#FFBD2E", "#D9940F"
INK = "#5B3A0E"          # eyes, brows and mouth lines
MOUTH = "#8C2F14"        # inside of an open mouth
TONGUE = "#FF6F86"
BLUSH = "#FF7A8C"
WATER, WATER_LINE = "#5CC8FF", "#2A8FD6"
ROSE, ROSE_DARK = "#FF4D7E", "#D92A5B"
SKY = "#26A9F5"
GOLD, GOLD_LINE = "#FFC21A", "#D98A00"
GREY_LINE = "#6B7588"
HAND_TOP, HAND_BOTTOM = "#FFD979", "#FFB938"


# ---- building blocks ---------------------------------------------------------------
def face(c, top=FACE_TOP, bottom=FACE_BOTTOM, line=FACE_LINE, cx=16, cy=16, r=14.2):
    c.circle(cx, cy, r, fill=c.linear(0, cy - r, 0, cy + r, [(0, top), (1, bottom)]),
             stroke=line, sw=1.1)


def eyes_dots(c, y=13, dx=5, rx=1.75, ry=2.5, shift=(0, 0), col=INK):
    for x in (16 - dx, 16 + dx):
        c.ellipse(x + shift[0], y + shift[1], rx, ry, fill=col)


def eyes_happy(c, y=14, dx=5, w=2.6, h=3.4, sw=1.9):
    """Upward arcs ^ ^ (laughing)."""
    for x in (16 - dx, 16 + dx):
        c.path(f"M {x - w},{y} Q {x},{y - 2 * h + 0.4} {x + w},{y}", stroke=INK, sw=sw)


def eyes_closed(c, y=13, dx=5, w=2.6, h=2.4, sw=1.7):
    """Downward arcs (asleep, shy)."""
    for x in (16 - dx, 16 + dx):
        c.path(f"M {x - w},{y} Q {x},{y + 2 * h} {x + w},{y}", stroke=INK, sw=sw)


def eyes_squeezed(c, y=13.5, dx=5, w=2.4, h=2.2, sw=1.8):
    """> < eyes."""
    l, r = 16 - dx, 16 + dx
    c.polyline([(l - w, y - h), (l + w, y), (l - w, y + h)], INK, sw)
    c.polyline([(r + w, y - h), (r - w, y), (r + w, y + h)], INK, sw)


def eyes_white(c, y=13, dx=5, r=3.4, pupil=1.5, look=(0, 0), line=INK):
    for x in (16 - dx, 16 + dx):
        c.circle(x, y, r, fill="#FFFFFF", stroke=line, sw=1.0)
        if pupil:
            c.circle(x + look[0], y + look[1], pupil, fill=INK)


def eyes_big(c, y=13.5, dx=5, rx=2.9, ry=3.4):
    """Large glossy eyes (pleading, pitiful)."""
    for x in (16 - dx, 16 + dx):
        c.ellipse(x, y, rx, ry, fill="#3B2208")
        c.circle(x + 0.9, y - 1.3, 1.15, fill="#FFFFFF")
        c.circle(x - 1.0, y + 1.2, 0.6, fill="#FFFFFF")


def brows(c, y=8.2, dx=5, tilt=0, w=2.6, sw=1.5, col=INK):
    """tilt > 0 raises the inner ends (sad), tilt < 0 lowers them (angry)."""
    for side in (-1, 1):
        x = 16 + side * dx
        c.line(x - side * w, y - tilt, x + side * w, y + tilt, col, sw)


def brows_raised(c, y=7.6, dx=5, w=2.5, sw=1.4):
    for x in (16 - dx, 16 + dx):
        c.path(f"M {x - w},{y + 0.8} Q {x},{y - 1.6} {x + w},{y + 0.8}", stroke=INK, sw=sw)


def blush(c, y=18.5, dx=9, rx=2.6, ry=1.5, opacity=0.55):
    for x in (16 - dx, 16 + dx):
        c.ellipse(x, y, rx, ry, fill=BLUSH, opacity=opacity)


def smile(c, y=19.5, w=6.5, depth=5.2, sw=1.9):
    c.path(f"M {16 - w},{y} Q 16,{y + depth} {16 + w},{y}", stroke=INK, sw=sw)


def frown(c, y=23.5, w=5.5, depth=4.5, sw=1.9):
    c.path(f"M {16 - w},{y} Q 16,{y - depth} {16 + w},{y}", stroke=INK, sw=sw)


def open_mouth(c, y=18.5, w=7.5, h=8.5, tongue=True):
    """A laughing D-shaped mouth."""
    c.path(f"M {16 - w},{y} L {16 + w},{y} Q {16 + w - 0.3},{y + h} 16,{y + h} "
           f"Q {16 - w + 0.3},{y + h} {16 - w},{y} Z", fill=MOUTH, stroke=INK, sw=1.1)
    if tongue:
        t = y + h * 0.62
        c.path(f"M {16 - w * 0.55},{t + 0.6} Q 16,{t - 2.6} {16 + w * 0.55},{t + 0.6} "
               f"Q {16 + w * 0.3},{y + h - 0.4} 16,{y + h - 0.3} Q {16 - w * 0.3},{y + h - 0.4} "
               f"{16 - w * 0.55},{t + 0.6} Z", fill=TONGUE)


def drop(c, cx, top, size, fill=WATER, line=WATER_LINE, sw=0.8, shine=True):
    """A water drop with its point up."""
    r = size * 0.38
    cy = top + size - r
    c.path(f"M {cx},{top} Q {cx + r * 1.1},{cy - r * 0.9} {cx + r},{cy} "
           f"A {r},{r} 0 1 1 {cx - r},{cy} Q {cx - r * 1.1},{cy - r * 0.9} {cx},{top} Z",
           fill=fill, stroke=line, sw=sw)
    if shine:
        c.ellipse(cx - r * 0.35, cy - r * 0.1, r * 0.22, r * 0.38, fill="#FFFFFF", opacity=0.8)


def heart_path(cx, cy, s):
    """A heart centred on (cx, cy), s wide."""
    k = s / 2.0
    P = lambda x, y: f"{cx + x * k:.3f},{cy + y * k:.3f}"
    return (f"M {P(0, 0.95)} C {P(-1.25, 0.1)} {P(-1.05, -0.95)} {P(-0.5, -0.95)} "
            f"C {P(-0.2, -0.95)} {P(0, -0.72)} {P(0, -0.45)} "
            f"C {P(0, -0.72)} {P(0.2, -0.95)} {P(0.5, -0.95)} "
            f"C {P(1.05, -0.95)} {P(1.25, 0.1)} {P(0, 0.95)} Z")


def union(c, parts, fill, line, sw):
    """Draws shapes as one outlined figure: all outlines first, then all fills on top."""
    for kind, args, kw in parts:
        getattr(c, kind)(*args, fill=fill, stroke=line, sw=sw * 2, **kw)
    for kind, args, kw in parts:
        getattr(c, kind)(*args, fill=fill, **kw)


def fist(c, angle=0):
    """A thumbs-up hand, turned by angle degrees about the centre."""
    c.push(translate=(16, 16), rotate=angle)
    fill = c.linear(0, -14.5, 0, 12.5, [(0, HAND_TOP), (1, HAND_BOTTOM)])
    parts = [
        ("rect", (-5.5, -3.5, 14, 15.5), {"r": 3.2}),       # fingers
        ("path", ("M -5,-2 L -3.3,-11.2 Q -2.6,-14 0.2,-13.2 Q 2.6,-12.3 2,-9 L 1.2,-3.5 Z",), {}),  # thumb
    ]
    union(c, parts, fill, "#C9821A", 1.0)
    for y in (0.8, 4.6):
        c.line(1.5, y, 8.4, y, "#C9821A", 0.9)
    c.rect(-11.5, -4.5, 6, 17.5, fill=SKY, stroke="#1B7FC0", sw=1.0, r=1.4)  # cuff
    c.pop()


def cloud(c, x, y, s, top="#AFC3D9", bottom="#7E93AD", line="#5D7088"):
    """A cloud whose bounding box starts at (x, y), s units wide."""
    k = s / 20.0
    parts = [("circle", (x + 6 * k, y + 8 * k, 4.6 * k), {}),
             ("circle", (x + 11 * k, y + 5.4 * k, 5.6 * k), {}),
             ("circle", (x + 15.4 * k, y + 8.4 * k, 4.4 * k), {}),
             ("rect", (x + 2.2 * k, y + 7.6 * k, 16.2 * k, 5.2 * k), {"r": 2.4 * k})]
    union(c, parts, c.linear(0, y - 0.6 * k, 0, y + 13 * k, [(0, top), (1, bottom)]), line, 0.8)


def spiral(c, cx, cy, r, turns=2.3, sw=1.3):
    n = 60
    p = []
    for i in range(n + 1):
        t = i / n
        a = t * turns * 2 * math.pi
        p.append((cx + r * t * math.cos(a), cy + r * t * math.sin(a)))
    c.polyline(p, INK, sw)


def note(c, x, y, s, col):
    """A quaver: head at (x, y)."""
    c.ellipse(x, y, 1.7 * s, 1.25 * s, fill=col, angle=-20)
    c.line(x + 1.5 * s, y - 0.3 * s, x + 1.5 * s, y - 6.5 * s, col, 1.0 * s)
    c.path(f"M {x + 1.5 * s},{y - 6.5 * s} Q {x + 4.2 * s},{y - 5 * s} {x + 3.6 * s},{y - 2.8 * s}",
           stroke=col, sw=1.0 * s)


def zee(c, x, y, s, col="#3D8BFD", sw=1.1):
    c.polyline([(x, y), (x + s, y), (x, y + s), (x + s, y + s)], col, sw, cap="round")


# ---- the 45 emoticons ----------------------------------------------------------------
def e01(c, t):  # [哈哈] laughing
    face(c); eyes_happy(c); open_mouth(c)


def e02(c, t):  # [撇嘴] curled lip
    face(c)
    eyes_dots(c, shift=(1.0, 0.3))
    brows(c, y=8.6, tilt=0.9, sw=1.3)
    c.path("M 10,22.8 Q 13,19.6 16,21.8 Q 19,24.2 22,20.6", stroke=INK, sw=1.9)


def e03(c, t):  # [色] heart eyes
    face(c)
    for x in (10.6, 21.4):
        c.path(heart_path(x, 12.6, 8.2), fill="#F2304F", stroke="#B5122E", sw=0.8)
        c.ellipse(x - 1.6, 11.0, 0.9, 0.7, fill="#FFFFFF", opacity=0.8)
    open_mouth(c, y=19.5, w=6.2, h=7.0)


def e04(c, t):  # [发呆] spacing out, a thought trailing off
    face(c, cx=13.6, cy=18.2, r=12.8)
    for x in (9.2, 18.0):
        c.ellipse(x, 16.4, 1.4, 1.6, fill=INK)
    c.line(10.8, 24.0, 16.4, 24.0, INK, 1.7)
    c.circle(22.2, 8.8, 1.0, fill="#FFFFFF", stroke="#7D8799", sw=0.7)
    c.ellipse(25.6, 4.6, 6.0, 4.0, fill="#FFFFFF", stroke="#7D8799", sw=0.9)
    for x in (23.2, 25.6, 28.0):
        c.circle(x, 4.8, 0.9, fill="#5B6577")


def e05(c, t):  # [得意] smug, sunglasses
    face(c)
    c.path("M 4.8,10.6 L 27.2,10.6 L 26.4,13.2 Q 25.6,17.2 21.6,17.2 Q 18,17.2 17.2,13.4 "
           "L 14.8,13.4 Q 14,17.2 10.4,17.2 Q 6.4,17.2 5.6,13.2 Z", fill="#222A38", stroke="#10151F", sw=0.8)
    c.line(7.2, 12.6, 9.6, 12.6, "#FFFFFF", 1.0, opacity=0.7)
    c.line(18.8, 12.6, 21.2, 12.6, "#FFFFFF", 1.0, opacity=0.7)
    c.path("M 10.5,21.8 Q 16.5,25.6 22.5,19.6", stroke=INK, sw=1.9)


def e06(c, t):  # [泪] a tear
    face(c)
    brows(c, y=8.6, tilt=1.3)
    eyes_dots(c, y=13.4)
    frown(c, y=24.2, w=5, depth=3.6)
    drop(c, 10.2, 15.6, 8.0)


def e07(c, t):  # [害羞] shy
    face(c)
    eyes_closed(c, y=13.2, w=2.4, h=1.9)
    for x in (6.6, 25.4):
        c.ellipse(x, 18.4, 3.6, 2.3, fill="#FF5E7E", opacity=0.6)
        for k in (-1.4, 0, 1.4):
            c.line(x + k - 0.7, 19.6, x + k + 0.7, 17.2, "#E0415F", 0.7)
    c.path("M 12.8,21.6 Q 14.4,23.4 16,21.6 Q 17.6,23.4 19.2,21.6", stroke=INK, sw=1.5)


def e08(c, t):  # [闭嘴] zipped mouth
    face(c); eyes_dots(c); brows(c, y=8.4, sw=1.3)
    c.line(8.6, 21.4, 23.4, 21.4, "#4A5263", 1.6)
    for i in range(9):
        x = 9.6 + i * 1.6
        c.line(x, 20.0, x, 22.8, "#4A5263", 0.8)
    c.rect(22.6, 19.6, 3.4, 5.8, fill="#C3CAD6", stroke="#4A5263", sw=0.8, r=1.2)


def e09(c, t):  # [睡觉] asleep, animated Zs
    face(c, cx=14.4, cy=17.6, r=13.4)
    for x in (9.6, 19.2):
        c.path(f"M {x - 2.5},15.4 Q {x},17.4 {x + 2.5},15.4", stroke=INK, sw=1.7)
    c.ellipse(14.4, 24.0, 1.9, 1.5, fill=MOUTH, stroke=INK, sw=0.8)
    up = [0, 1.0, 2.0][t]
    zee(c, 21.0, 7.4 - up, 4.0, sw=1.5)
    zee(c, 26.0, 1.6 - up, 5.0, sw=1.7)


e09.frames = 3


def e10(c, t):  # [流泪] crying streams
    face(c)
    brows(c, y=8.2, tilt=1.4)
    for x in (11, 21):
        c.path(f"M {x - 2.6},13.6 Q {x},11.4 {x + 2.6},13.6", stroke=INK, sw=1.8)
        c.rect(x - 1.6, 14.4, 3.2, 14.0, fill=WATER, stroke=WATER_LINE, sw=0.7, r=1.6)
    c.ellipse(16, 22.4, 3.4, 3.0, fill=MOUTH, stroke=INK, sw=1.0)


def e11(c, t):  # [不要] no!
    face(c)
    eyes_squeezed(c)
    frown(c, y=23.2, w=4.8, depth=3.8)
    c.circle(24.6, 24.6, 5.6, fill="#FFFFFF", stroke="#E53950", sw=2.0)
    c.line(20.9, 28.3, 28.3, 20.9, "#E53950", 2.0)


def e12(c, t):  # [怒] angry
    face(c, top="#FF9A76", bottom="#EF3D36", line="#B8261F")
    dark = "#4A0D06"
    for side in (-1, 1):
        x = 16 + side * 5
        c.line(x - side * 3.0, 11.6, x + side * 2.6, 8.4, dark, 2.1)
        c.ellipse(x, 14.2, 1.6, 1.9, fill=dark)
    c.path("M 9.6,24.4 Q 16,18.6 22.4,24.4 Z", fill="#FFFFFF", stroke=dark, sw=1.4)
    c.line(12.6, 22.0, 19.4, 22.0, dark, 0.8)
    c.path("M 24.6,4.2 L 26.2,6.8 M 28.6,5.0 L 26.6,7.4 M 27.6,9.8 L 25.6,8.4", stroke="#C0201B", sw=1.2)


def e13(c, t):  # [调皮] wink and tongue
    face(c)
    c.path("M 8.4,13.8 Q 11,10.6 13.6,13.8", stroke=INK, sw=1.9)
    c.ellipse(21, 13, 1.75, 2.5, fill=INK)
    c.path("M 17.6,21.4 L 17.6,25.2 Q 17.6,28.6 20.4,28.6 Q 23.2,28.6 23.2,25.2 L 23.2,20.4 Z",
           fill=TONGUE, stroke="#C93A55", sw=0.9)
    c.line(20.4, 22.6, 20.4, 25.6, "#C93A55", 0.7)
    c.path("M 9,19.6 Q 16,25.0 24,18.6", stroke=INK, sw=1.9)


def e14(c, t):  # [呲牙] toothy grin
    face(c)
    eyes_dots(c, y=12.6, ry=2.3)
    c.path("M 7.6,17.8 L 24.4,17.8 Q 24,26.6 16,26.6 Q 8,26.6 7.6,17.8 Z", fill="#FFFFFF", stroke=INK, sw=1.3)
    c.path("M 8.2,21.4 Q 16,22.6 23.8,21.4", stroke=INK, sw=0.9)
    for x in (11.6, 16, 20.4):
        c.line(x, 18.0, x, 25.6 if x == 16 else 24.6, INK, 0.8)


def e15(c, t):  # [黑线] black lines of dismay
    face(c, top="#C9C2A2", bottom="#FFC53A")
    for i, x in enumerate((7.8, 10.6, 13.4, 16.2)):
        c.line(x, 3.6 + abs(i - 1.5) * 0.6, x, 9.4, "#1F2433", 1.2)
    c.line(8.4, 14.2, 13.6, 14.2, INK, 1.8)
    c.line(18.4, 14.2, 23.6, 14.2, INK, 1.8)
    c.line(12.6, 22.4, 19.4, 22.4, INK, 1.8)


def e16(c, t):  # [难过] sad
    face(c)
    brows(c, y=9.2, tilt=1.7, sw=1.6)
    eyes_dots(c, y=14.2, ry=2.2)
    frown(c, y=25.2, w=6.2, depth=5.4)


def e17(c, t):  # [太开心] star-struck
    face(c)
    for x in (10.8, 21.2):
        c.poly(star_points(x, 12.8, 4.6, 2.1), fill="#FF5A3C", stroke="#C2321A", sw=0.7)
    open_mouth(c, y=18.6, w=7.6, h=8.6)
    blush(c, y=19.0, dx=10.2, rx=2.2, ry=1.3)


def e18(c, t):  # [投降] white flag
    c.line(8.4, 29.6, 8.4, 3.4, "#8A5A2B", 2.4)
    c.circle(8.4, 3.2, 1.8, fill=GOLD, stroke=GOLD_LINE, sw=0.7)
    c.path("M 9.4,5.2 Q 14.6,2.4 19.4,5.4 Q 24.2,8.4 29.2,5.8 L 29.2,16.6 Q 24.2,19.2 19.4,16.2 "
           "Q 14.6,13.2 9.4,16.0 Z", fill="#FFFFFF", stroke="#7D8799", sw=1.1)
    c.path("M 13.4,9.4 Q 17.6,8.0 21.4,10.6", stroke="#C8CED8", sw=0.9)


def e19(c, t):  # [哇哈哈] roaring laughter
    face(c)
    eyes_squeezed(c, y=11.6, dx=5.4, w=2.6, h=2.4, sw=1.9)
    open_mouth(c, y=16.6, w=9.6, h=11.0)
    drop(c, 3.6, 12.2, 6.0, shine=False)
    drop(c, 28.4, 12.2, 6.0, shine=False)


def e20(c, t):  # [吐] being sick
    face(c, top="#C8EB8A", bottom="#86C85A", line="#5C9A36")
    eyes_squeezed(c, y=12.6, w=2.2, h=2.0)
    c.ellipse(16, 19.4, 3.6, 2.6, fill=MOUTH, stroke="#3E5A1E", sw=1.0)
    c.path("M 13.2,19.8 Q 12.0,25.2 10.2,31.2 L 21.8,31.2 Q 20.0,25.2 18.8,19.8 Z",
           fill="#8FD14F", stroke="#4E8A22", sw=1.0)
    c.circle(11.0, 29.2, 1.1, fill="#B9E882")
    c.circle(18.6, 27.0, 1.0, fill="#B9E882")


def e21(c, t):  # [扇子遮面] hiding behind a fan
    face(c)
    eyes_happy(c, y=12.6, w=2.4, h=2.8)
    blush(c, y=15.6, dx=9.4, rx=2.2, ry=1.2)
    pivot = (16, 32.5)
    rad = 15.6
    a0, a1 = 200, 340
    p = [pivot]
    for i in range(25):
        a = math.radians(a0 + (a1 - a0) * i / 24)
        p.append((pivot[0] + rad * math.cos(a), pivot[1] + rad * math.sin(a)))
    c.poly(p, fill=c.linear(0, 17, 0, 32, [(0, "#FF6B8A"), (1, "#D92A5B")]), stroke="#A3173F", sw=1.0)
    for i in range(1, 8):
        a = math.radians(a0 + (a1 - a0) * i / 8)
        c.line(pivot[0], pivot[1], pivot[0] + rad * math.cos(a), pivot[1] + rad * math.sin(a), "#FFD1DC", 0.6)
    c.path("M 2.0,27.2 Q 16,11.2 30.0,27.2", stroke=GOLD, sw=0.9)


def e22(c, t):  # [雷人] thunderstruck
    cloud(c, 2.0, 1.0, 28.0, top="#B8C6D8", bottom="#7E8EA6", line="#58667D")
    c.poly([(16.8, 14.8), (10.6, 23.0), (15.0, 23.0), (12.4, 31.2), (21.8, 20.2), (17.0, 20.2), (20.2, 14.8)],
           fill=GOLD, stroke=GOLD_LINE, sw=1.0)


def e23(c, t):  # [唱歌] singing
    face(c, cx=14.2, cy=17.2, r=13.2)
    for x in (9.4, 18.8):
        c.path(f"M {x - 2.3},14.2 Q {x},16.6 {x + 2.3},14.2", stroke=INK, sw=1.7)
    c.ellipse(14.2, 23.0, 3.0, 3.6, fill=MOUTH, stroke=INK, sw=1.0)
    note(c, 24.6, 9.6, 1.1, "#7C5CFF")
    note(c, 27.6, 3.8, 0.8, SKY)


def e24(c, t):  # [傲慢] haughty
    c.push(translate=(16, 16), rotate=-10)
    c.push(translate=(-16, -16))
    face(c)
    for x in (11, 21):
        c.ellipse(x, 13.2, 2.8, 2.2, fill="#FFFFFF", stroke=INK, sw=0.9)
        c.circle(x + 1.2, 12.2, 1.15, fill=INK)
        c.line(x - 3.0, 12.8, x + 3.0, 12.8, INK, 1.5)
    c.path("M 12.6,22.6 Q 17.4,23.8 21.2,20.6", stroke=INK, sw=1.8)
    c.pop(); c.pop()


def e25(c, t):  # [馋嘴] drooling
    face(c)
    for x in (11, 21):
        c.ellipse(x, 12.6, 1.9, 2.6, fill=INK)
        c.circle(x + 0.6, 11.6, 0.7, fill="#FFFFFF")
    c.path("M 8.8,19.0 Q 16,25.4 23.2,19.0", stroke=INK, sw=1.9)
    c.path("M 19.4,21.6 Q 22.6,19.2 24.8,20.4 Q 25.8,23.4 22.4,24.2 Q 20.4,24.2 19.4,21.6 Z",
           fill=TONGUE, stroke="#C93A55", sw=0.8)
    drop(c, 10.2, 21.8, 7.0)


def e26(c, t):  # [困] sleepy, yawning
    face(c)
    for x in (11, 21):
        c.path(f"M {x - 2.7},13.0 Q {x},16.6 {x + 2.7},13.0 Z", fill=INK)
        c.line(x - 3.0, 13.0, x + 3.0, 13.0, INK, 1.4)
    c.ellipse(16, 22.4, 3.0, 4.0, fill=MOUTH, stroke=INK, sw=1.1)
    drop(c, 25.4, 12.4, 4.6, shine=False)


def e27(c, t):  # [吓] scared
    face(c, top="#7FC4F2", bottom="#FFC53A", line="#3E8CC4")
    brows_raised(c, y=6.6)
    eyes_white(c, y=12.4, r=3.2, pupil=1.0)
    c.path("M 11.4,24.8 Q 11.4,18.4 16,18.4 Q 20.6,18.4 20.6,24.8 Q 18.4,23.6 16,25.2 "
           "Q 13.6,23.6 11.4,24.8 Z", fill=MOUTH, stroke=INK, sw=1.0)
    for x in (3.2, 28.8):
        s = -1 if x < 16 else 1
        c.path(f"M {x},{9.6} Q {x + s * 1.4},{11.2} {x},{12.8} Q {x - s * 1.4},{14.4} {x},{16}", stroke="#3E8CC4", sw=1.0)


def e28(c, t):  # [汗] a bead of sweat
    face(c)
    brows(c, y=8.8, tilt=0.8, sw=1.4)
    eyes_dots(c, y=13.6, ry=2.2)
    c.path("M 11.8,22.0 Q 14,20.6 16,22.0 Q 18,23.4 20.2,22.0", stroke=INK, sw=1.7)
    drop(c, 25.6, 1.6, 10.0)


def e29(c, t):  # [衰] out of luck: a rain cloud overhead
    face(c, top="#B9B49A", bottom="#E8C25A", line="#9C8A4A", cy=17.2, r=13.6)
    for x in (11, 21):
        c.path(f"M {x - 2.6},16.6 Q {x},14.8 {x + 2.6},16.6", stroke=INK, sw=1.6)
    c.path("M 11.6,25.6 Q 13.8,23.4 16,25.2 Q 18.2,23.4 20.4,25.6", stroke=INK, sw=1.6)
    cloud(c, 1.0, -1.0, 17.0, top="#8D98AC", bottom="#5E6A80", line="#444E61")
    for x, y in ((6.0, 11.4), (10.4, 12.8), (14.6, 11.0)):
        c.line(x, y, x - 0.8, y + 2.6, "#3D8BFD", 1.0)


def e30(c, t):  # [捶地笑] rolling on the floor laughing
    c.line(1.6, 30.6, 30.4, 30.6, "#8A94A6", 1.4)
    c.push(translate=(16, 15.4), rotate=-38)
    c.push(translate=(-16, -16))
    face(c, r=13.6)
    eyes_squeezed(c, y=12.0, dx=5.2, w=2.4, h=2.2, sw=1.8)
    open_mouth(c, y=17.0, w=8.6, h=9.6)
    drop(c, 4.4, 14.0, 5.4, shine=False)
    drop(c, 27.6, 14.0, 5.4, shine=False)
    c.pop(); c.pop()


def e31(c, t):  # [吃惊] astonished
    face(c)
    brows_raised(c, y=6.2)
    eyes_white(c, y=12.2, r=3.0, pupil=1.4)
    c.ellipse(16, 22.2, 2.9, 3.5, fill=MOUTH, stroke=INK, sw=1.1)


def e32(c, t):  # [高兴] happy
    face(c)
    eyes_dots(c, y=12.8)
    c.path("M 8.6,18.2 Q 16,18.8 23.4,18.2 Q 22.0,25.4 16,25.4 Q 10.0,25.4 8.6,18.2 Z",
           fill=MOUTH, stroke=INK, sw=1.2)
    c.path("M 10.2,19.0 Q 16,19.6 21.8,19.0 L 21.4,20.6 Q 16,21.2 10.6,20.6 Z", fill="#FFFFFF")
    blush(c, y=18.6, dx=10.0, rx=2.0, ry=1.2)


def e33(c, t):  # [哀求] pleading, hands together
    face(c)
    brows(c, y=7.6, tilt=1.3, sw=1.3)
    eyes_big(c, y=12.6, rx=2.7, ry=3.1)
    c.path("M 14.2,19.0 Q 16,17.8 17.8,19.0", stroke=INK, sw=1.4)
    fill = c.linear(0, 20, 0, 31.6, [(0, HAND_TOP), (1, HAND_BOTTOM)])
    union(c, [("rect", (11.6, 20.4, 4.6, 11.0), {"r": 2.3}),
              ("rect", (15.8, 20.4, 4.6, 11.0), {"r": 2.3})], fill, "#C9821A", 0.9)
    c.line(16.0, 21.6, 16.0, 30.4, "#C9821A", 0.8)


def e34(c, t):  # [晕] dizzy
    face(c)
    spiral(c, 11, 13.2, 3.8)
    spiral(c, 21, 13.2, 3.8)
    c.path("M 10.4,22.8 Q 12.3,20.6 14.2,22.8 Q 16.1,25.0 18.0,22.8 Q 19.9,20.6 21.8,22.8", stroke=INK, sw=1.6)


def e35(c, t):  # [做鬼脸] pulling a face
    face(c)
    c.circle(10.6, 12.4, 4.0, fill="#FFFFFF", stroke=INK, sw=1.0)
    c.circle(11.6, 13.2, 1.7, fill=INK)
    c.line(18.4, 13.2, 23.8, 11.4, INK, 1.9)
    c.path("M 8.6,19.4 Q 12,22.2 16,20.6 Q 20,19.0 24,21.6", stroke=INK, sw=1.8)
    c.path("M 11.6,21.2 Q 10.6,27.6 14.2,28.4 Q 17.8,29.0 17.6,21.0 Z", fill=TONGUE, stroke="#C93A55", sw=0.9)


def e36(c, t):  # [啦啦队] cheerleader with pom-poms
    face(c, cy=14.6, r=12.8)
    eyes_happy(c, y=13.0, dx=4.6, w=2.2, h=2.6, sw=1.7)
    open_mouth(c, y=17.2, w=5.6, h=6.6)
    for cx, col, line in ((5.8, ROSE, ROSE_DARK), (26.2, SKY, "#1B7FC0")):
        ring = [(cx + 3.6 * math.cos(math.radians(a)), 25.4 + 3.6 * math.sin(math.radians(a)))
                for a in range(0, 360, 36)]
        union(c, [("circle", (x, y, 2.3), {}) for x, y in ring] + [("circle", (cx, 25.4, 3.8), {})],
              col, line, 0.7)


def e37(c, t):  # [拜拜] waving hand, animated
    angle = [-8, 10, -8][t] if t < 3 else 0
    c.push(translate=(16, 28), rotate=angle)
    c.push(translate=(-16, -28))
    fill = c.linear(0, 3, 0, 30, [(0, HAND_TOP), (1, HAND_BOTTOM)])
    parts = [("rect", (9.2, 14.6, 14.4, 14.4), {"r": 5.0})]
    for x, top in ((9.4, 6.8), (12.9, 4.0), (16.4, 3.6), (19.9, 5.8)):
        parts.append(("rect", (x, top, 3.4, 16.0), {"r": 1.7}))
    parts.append(("path", ("M 10.4,22.6 L 5.0,16.8 Q 3.6,15.0 5.4,14.2 Q 6.8,13.6 8.4,15.2 L 12.6,19.4 Z",), {}))
    union(c, parts, fill, "#C9821A", 0.9)
    c.pop(); c.pop()
    c.path("M 25.0,4.4 Q 28.4,6.6 28.8,10.6", stroke="#8A94A6", sw=1.2)
    c.path("M 26.6,1.8 Q 31.0,4.6 31.2,9.2", stroke="#B5BDCA", sw=1.0)


e37.frames = 3


def e38(c, t):  # [尴尬] awkward grimace
    face(c)
    brows(c, y=8.8, tilt=0.9, sw=1.3)
    eyes_dots(c, y=13.2, shift=(-1.0, 0), ry=2.2)
    c.rect(9.2, 18.6, 13.6, 5.6, fill="#FFFFFF", stroke=INK, sw=1.2, r=2.2)
    c.line(9.6, 21.4, 22.4, 21.4, INK, 0.8)
    for x in (12.6, 16.0, 19.4):
        c.line(x, 18.8, x, 24.0, INK, 0.8)
    for x in (4.6, 25.0):
        for k in (0, 1.5):
            c.line(x + k, 17.6, x + k + 1.2, 15.6, "#E0415F", 0.8)


def e39(c, t):  # [围观] onlookers
    for cx, cy, r in ((8.4, 11.0, 7.0), (23.6, 11.0, 7.0), (16.0, 20.4, 9.6)):
        face(c, cx=cx, cy=cy, r=r)
        k = r / 14.2
        for s in (-1, 1):
            c.ellipse(cx + s * 4.6 * k, cy - 1.2 * k, 1.7 * k + 0.25, 2.4 * k + 0.3, fill=INK)
        c.ellipse(cx, cy + 5.4 * k, 2.0 * k + 0.3, 1.6 * k + 0.3, fill=MOUTH)


def e40(c, t):  # [很好] thumbs up
    fist(c)


def e41(c, t):  # [可怜] pitiful, eyes welling up
    face(c)
    brows(c, y=7.4, tilt=1.6, sw=1.3)
    eyes_big(c, y=13.0)
    for x in (11, 21):
        c.path(f"M {x - 3.2},15.4 Q {x},18.6 {x + 3.2},15.4", stroke=WATER, sw=1.6)
    c.path("M 13.0,23.2 Q 14.5,21.8 16,23.0 Q 17.5,21.8 19.0,23.2", stroke=INK, sw=1.5)
    drop(c, 7.6, 16.4, 5.2, shine=False)


def e42(c, t):  # [石化] petrified
    face(c, top="#D5DAE2", bottom="#98A1AF", line="#5F6878")
    c.circle(11, 13.0, 2.9, fill="#F2F4F7", stroke="#4A5263", sw=1.0)
    c.circle(21, 13.0, 2.9, fill="#F2F4F7", stroke="#4A5263", sw=1.0)
    c.ellipse(16, 22.0, 3.2, 3.0, fill="#4A5263")
    c.polyline([(6.0, 5.6), (8.6, 8.4), (7.4, 10.6), (9.6, 12.4)], "#4A5263", 0.9)
    c.polyline([(24.8, 22.4), (22.6, 24.8), (24.0, 27.0), (21.8, 29.4)], "#4A5263", 0.9)
    c.polyline([(19.6, 3.4), (18.6, 6.2), (20.4, 7.4)], "#4A5263", 0.8)


def e43(c, t):  # [鄙视] thumbs down
    fist(c, angle=180)


def e44(c, t):  # [话筒] microphone
    c.path("M 14.0,17.6 L 18.0,17.6 L 17.0,29.6 Q 16,30.6 15.0,29.6 Z",
           fill=c.linear(13, 0, 19, 0, [(0, "#454F63"), (1, "#262D3B")]), stroke="#161B25", sw=0.9)
    c.rect(12.6, 15.6, 6.8, 3.0, fill=ROSE, stroke=ROSE_DARK, sw=0.8, r=1.0)
    c.circle(16, 9.6, 7.2, fill=c.linear(0, 2, 0, 17, [(0, "#EEF1F5"), (1, "#9AA4B3")]),
             stroke="#5F6878", sw=1.0)
    for k in (-4, 0, 4):
        c.line(16 + k - 4.6, 9.6 - 4.6 + 0.0, 16 + k + 4.6, 9.6 + 4.6, "#7D8799", 0.6)
        c.line(16 + k + 4.6, 9.6 - 4.6, 16 + k - 4.6, 9.6 + 4.6, "#7D8799", 0.6)
    c.circle(16, 9.6, 7.2, stroke="#5F6878", sw=1.0)
    c.ellipse(13.4, 6.4, 1.6, 1.0, fill="#FFFFFF", opacity=0.85, angle=-35)


def e45(c, t):  # [欢呼] hooray: party popper and confetti
    c.poly([(3.0, 29.6), (12.6, 13.4), (19.2, 20.0)],
           fill=c.linear(3, 29, 16, 16, [(0, "#FF9F1C"), (1, GOLD)]), stroke=GOLD_LINE, sw=1.0)
    c.line(6.2, 24.4, 11.8, 27.0, ROSE, 1.4)
    c.line(9.0, 19.6, 15.4, 22.6, ROSE, 1.4)
    c.ellipse(15.9, 16.7, 4.7, 1.6, fill="#FFE9A8", stroke=GOLD_LINE, sw=0.8, angle=45)
    c.path("M 17.6,13.6 Q 17.0,8.4 21.0,6.6 Q 24.6,5.2 23.6,1.8", stroke=ROSE, sw=1.3)
    c.path("M 19.4,17.0 Q 24.0,14.0 26.6,16.4 Q 29.2,18.8 31.0,15.6", stroke=SKY, sw=1.3)
    for x, y, col, a in ((25.6, 6.2, SKY, 20), (29.0, 10.4, "#22B07D", -30), (13.0, 4.0, "#7C5CFF", 40),
                         (27.4, 23.4, ROSE, 10), (20.8, 24.8, "#7C5CFF", -20), (9.0, 8.6, GOLD, 0)):
        c.push(translate=(x, y), rotate=a)
        c.rect(-1.3, -0.8, 2.6, 1.6, fill=col)
        c.pop()
    c.circle(30.2, 2.6, 1.1, fill=GOLD)
    c.circle(17.2, 2.2, 1.0, fill="#22B07D")


ALL = [globals()[f"e{i:02d}"] for i in range(1, 46)]


def _gif_frame(png, out_png):
    """Anti-aliased RGBA to a frame with on/off transparency: edge pixels are blended
    over white (chat and chooser backgrounds are light), the faint fringe is cut."""
    mvg.run([png,
             "(", "+clone", "-background", "#FFFFFF", "-flatten", ")",
             "(", "-clone", "0", "-alpha", "extract", "-threshold", "38%", ")",
             "-delete", "0", "-alpha", "off", "-compose", "CopyOpacity", "-composite",
             "+repage"] + mvg.STRIP + ["PNG32:" + out_png])


def write_all(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for i, fn in enumerate(ALL, start=1):
            frames = getattr(fn, "frames", 1)
            pngs = []
            for t in range(frames):
                c = Canvas(32, 32)
                fn(c, t)
                raw = os.path.join(tmp, f"{i}-{t}-raw.png")
                mvg.render(c, raw, SIZE, SIZE, ss=4)
                cut = os.path.join(tmp, f"{i}-{t}.png")
                _gif_frame(raw, cut)
                pngs.append(cut)
            args = []
            if frames > 1:
                args = ["-dispose", "Background", "-loop", "0"]
                for p in pngs:
                    args += ["-delay", "45", p]
            else:
                args = pngs
            mvg.run(args + ["+dither", "-colors", "255", os.path.join(out_dir, f"{i}.gif")])

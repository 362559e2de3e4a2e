"""Pictures under images/: icons, dialog symbols, default and failure photos, the big
clock's background, the app icon and the small pieces the style sheet uses.

One palette for everything: rose and violet for the brand, sky blue for actions,
navy for chrome, soft greys for surfaces.
"""

import math
import os
import tempfile

import mvg
from mvg import Canvas

ROSE, ROSE_DARK, ROSE_LIGHT = "#FF4D7E", "#E0245E", "#FFE3EC"
VIOLET = "#7C5CFF"
SKY, SKY_DARK = "#26A9F5", "#0A84D6"
NAVY, NAVY2, SLATE = "#1F2A44", "#2C3A5A", "#4A5C82"
INK, GREY, LINE, SURFACE = "#2B2F36", "#8A94A6", "#DDE3EC", "#F4F6FA"
GREEN, AMBER, RED, BLUE = "#22B07D", "#F7A928", "#EF4B5C", "#3D8BFD"
WHITE = "#FFFFFF"


def shade(hex_col, k):
    """Darken (k < 0) or lighten (k > 0) a colour."""
    r, g, b = (int(hex_col[i:i + 2], 16) for i in (1, 3, 5))
    f = (lambda v: v + (255 - v) * k) if k > 0 else (lambda v: v * (1 + k))
    return "#%02X%02X%02X" % tuple(max(0, min(255, round(f(v)))) for v in (r, g, b))


def arc_points(cx, cy, r, a0, a1, n=40):
    return [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * i / n)),
             cy + r * math.sin(math.radians(a0 + (a1 - a0) * i / n))) for i in range(n + 1)]


def circle_path(cx, cy, r):
    return f"M {cx - r},{cy} A {r},{r} 0 1 0 {cx + r},{cy} A {r},{r} 0 1 0 {cx - r},{cy} Z"


# ---- the program's logo: a clock on a rose-to-violet tile -----------------------------
def logo(c, x=0, y=0, s=64, detail=True):
    k = s / 64.0
    P = lambda v: v * k
    c.rect(x + P(3), y + P(3), P(58), P(58), r=P(15),
           fill=c.linear(x, y, x + s, y + s, [(0, "#FF6A95"), (1, VIOLET)]))
    c.rect(x + P(3), y + P(3), P(58), P(29), r=P(15), fill=WHITE, opacity=0.08)
    cx, cy, r = x + P(32), y + P(33), P(18.5)
    c.circle(cx, cy, r, fill=WHITE)
    if detail:
        for a in range(0, 360, 30):
            big = a % 90 == 0
            r0 = r - P(4.6 if big else 3.0)
            ca, sa = math.cos(math.radians(a)), math.sin(math.radians(a))
            c.line(cx + r0 * ca, cy + r0 * sa, cx + (r - P(1.6)) * ca, cy + (r - P(1.6)) * sa,
                   ROSE if big else "#C4B8F5", P(2.2 if big else 1.4))
    c.line(cx, cy, cx, cy - P(10.5), NAVY, P(3.6))
    c.line(cx, cy, cx + P(8.5), cy + P(4.0), NAVY, P(2.8))
    c.circle(cx, cy, P(2.6), fill=ROSE)


def icon_logo(out, px):
    c = Canvas(64, 64)
    logo(c, detail=px >= 32)
    mvg.render(c, out, px, px, ss=8 if px < 32 else 4)


# ---- menu and list icons (32 units) -----------------------------------------------------
def ic_selected(c):
    c.circle(16, 16, 13, fill=c.linear(0, 3, 0, 29, [(0, "#FF6F96"), (1, ROSE_DARK)]))
    c.polyline([(9.6, 16.4), (14.2, 21.0), (22.6, 11.6)], WHITE, 3.2)


def ic_ontopall(c):
    c.push(translate=(16, 16), rotate=40)
    c.rect(-6.5, -14, 13, 4, r=1.8, fill=SLATE)
    c.path("M -4.2,-10.5 L 4.2,-10.5 L 5.2,-1.5 L -5.2,-1.5 Z", fill=shade(SLATE, 0.25))
    c.rect(-9, -2.2, 18, 3.8, r=1.8, fill=SLATE)
    c.line(0, 1.6, 0, 14.5, SLATE, 2.4)
    c.pop()


def gear_path(cx, cy, r_out, r_in, teeth, hole):
    p = []
    n = teeth * 4
    for i in range(n):
        a = 2 * math.pi * i / n - math.pi / 2
        r = r_out if (i % 4) in (0, 1) else r_in
        a += (math.pi / n) * (0.35 if i % 4 in (0, 2) else -0.35)
        p.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    d = "M " + " L ".join(f"{x:.3f},{y:.3f}" for x, y in p) + " Z "
    return d + circle_path(cx, cy, hole)


def ic_options(c):
    c.path(gear_path(16, 16, 14.2, 10.8, 8, 4.6), fill=SLATE, evenodd=True,
           stroke=SLATE, sw=1.2)


def ic_feedback(c):
    c.rect(5, 4, 18, 24, r=3, fill=WHITE, stroke=SKY, sw=2.2)
    for y in (10, 15, 20):
        c.line(9, y, 18 - (4 if y == 20 else 0), y, SKY, 1.8)
    c.push(translate=(22, 19), rotate=40)
    c.rect(-2.6, -10, 5.2, 15, r=1, fill=ROSE, stroke=WHITE, sw=1.2)
    c.path("M -2.6,5 L 2.6,5 L 0,9.5 Z", fill="#FFD3B0", stroke=WHITE, sw=1.0)
    c.path("M -0.9,8 L 0.9,8 L 0,9.6 Z", fill=INK)
    c.pop()


def person(c, cx, top, s, fill):
    """A head-and-shoulders figure, s units tall."""
    k = s / 24.0
    c.circle(cx, top + 6.2 * k, 5.6 * k, fill=fill)
    c.path(f"M {cx - 10 * k},{top + 24 * k} Q {cx - 10 * k},{top + 13 * k} {cx},{top + 13 * k} "
           f"Q {cx + 10 * k},{top + 13 * k} {cx + 10 * k},{top + 24 * k} Z", fill=fill)


def ic_relogin(c):
    person(c, 13, 3, 22, SLATE)
    c.circle(23, 22.5, 8.2, fill=WHITE)
    c.polyline(arc_points(23, 22.5, 5.6, -60, 220), SKY, 2.4)
    a = math.radians(-60)
    x, y = 23 + 5.6 * math.cos(a), 22.5 + 5.6 * math.sin(a)
    c.poly([(x - 0.6, y - 3.4), (x + 3.6, y + 0.6), (x - 1.4, y + 2.4)], fill=SKY)


def ic_update(c):
    c.circle(16, 16, 13, fill=c.linear(0, 3, 0, 29, [(0, "#3DD39B"), (1, "#169468")]))
    c.polyline([(10, 15.5), (16, 9.5), (22, 15.5)], WHITE, 3.0)
    c.line(16, 10.5, 16, 22.5, WHITE, 3.0)


def ic_about(c):
    c.circle(16, 16, 13, fill=c.linear(0, 3, 0, 29, [(0, "#5AA2FF"), (1, "#2266D8")]))
    c.circle(16, 9.6, 2.0, fill=WHITE)
    c.line(16, 14.2, 16, 22.8, WHITE, 3.2)


def ic_exit(c):
    c.polyline(arc_points(16, 17, 10.5, -55, 235), RED, 3.2)
    c.line(16, 4, 16, 15, RED, 3.2)


def bubble(c, x, y, w, h, fill, tail_left=True, stroke=None, sw=1):
    r = min(w, h) * 0.32
    tx = x + w * 0.24 if tail_left else x + w * 0.76
    d = (f"M {x + r},{y} L {x + w - r},{y} Q {x + w},{y} {x + w},{y + r} L {x + w},{y + h - r} "
         f"Q {x + w},{y + h} {x + w - r},{y + h} L {tx + 4.5},{y + h} L {tx - 1.5},{y + h + 5} "
         f"L {tx},{y + h} L {x + r},{y + h} Q {x},{y + h} {x},{y + h - r} L {x},{y + r} Q {x},{y} {x + r},{y} Z")
    c.path(d, fill=fill, stroke=stroke, sw=sw)


def ic_msg(c):
    bubble(c, 3, 5, 26, 18, c.linear(0, 5, 0, 23, [(0, "#FF6F96"), (1, ROSE_DARK)]))
    for x in (10, 16, 22):
        c.circle(x, 14, 2.0, fill=WHITE)


def ic_chat(c):
    bubble(c, 11, 3, 19, 14, shade(SKY, 0.55), tail_left=False)
    bubble(c, 2, 10, 20, 14, SKY, stroke=WHITE, sw=1.4)
    for y in (15, 19):
        c.line(7, y, 17 - (4 if y == 19 else 0), y, WHITE, 1.8)


def ic_home(c):
    c.path("M 16,3.5 L 30,15.5 L 26,15.5 L 26,28 L 6,28 L 6,15.5 L 2,15.5 Z",
           fill=SLATE, stroke=SLATE, sw=1.5)
    c.rect(13, 18.5, 6, 9.5, r=1.2, fill=ROSE)
    c.rect(21, 5.5, 3.4, 6, fill=SLATE)


def ic_list(c):
    person(c, 21, 4, 19, shade(SKY, 0.45))
    person(c, 12.5, 7, 22, SKY)


def ic_boy(c):  # 16 units
    c.circle(6.6, 9.4, 4.3, stroke=SKY_DARK, sw=1.8)
    c.line(9.8, 6.2, 14, 2, SKY_DARK, 1.8)
    c.polyline([(9.8, 2), (14, 2), (14, 6.2)], SKY_DARK, 1.8)


def ic_girl(c):  # 16 units
    c.circle(8, 6.2, 4.3, stroke=ROSE, sw=1.8)
    c.line(8, 10.5, 8, 15, ROSE, 1.8)
    c.line(5.4, 12.8, 10.6, 12.8, ROSE, 1.8)


# ---- message-box symbols (48 units) -------------------------------------------------------
def att_disc(c, top, bottom):
    c.circle(24, 24, 21, fill=c.linear(0, 3, 0, 45, [(0, top), (1, bottom)]))
    c.ellipse(24, 14, 14, 7.5, fill=WHITE, opacity=0.12)


def att_ok(c):
    att_disc(c, "#3DD39B", "#149264")
    c.polyline([(14, 24.5), (21, 31.5), (34, 17)], WHITE, 4.4)


def att_mistake(c):
    att_disc(c, "#FF7285", "#D8344A")
    c.line(16.5, 16.5, 31.5, 31.5, WHITE, 4.4)
    c.line(31.5, 16.5, 16.5, 31.5, WHITE, 4.4)


def att_ask(c):
    att_disc(c, "#5AA2FF", "#2266D8")
    c.path("M 17.6,19 Q 17.6,12.4 24,12.4 Q 30.4,12.4 30.4,18.4 Q 30.4,22 26.6,24 "
           "Q 24,25.4 24,28.6", stroke=WHITE, sw=4.2)
    c.circle(24, 35, 2.6, fill=WHITE)


def att_warn(c):
    c.path("M 24,4.5 Q 26.4,4.5 27.6,6.6 L 45,38 Q 46.2,40.4 45,42 Q 43.8,43.5 41.4,43.5 "
           "L 6.6,43.5 Q 4.2,43.5 3,42 Q 1.8,40.4 3,38 L 20.4,6.6 Q 21.6,4.5 24,4.5 Z",
           fill=c.linear(0, 4, 0, 44, [(0, "#FFC94D"), (1, "#F29A12")]))
    c.line(24, 16, 24, 29, WHITE, 4.4)
    c.circle(24, 36, 2.7, fill=WHITE)


# ---- photos: the default landscape and the failure picture (600 x 400 units) ----------------
def landscape(c, small):
    W, H = 600, 400
    c.rect(0, 0, W, 150, fill=c.linear(0, 0, 0, 150, [(0, "#86B6F4"), (1, "#C7C3F1")]))
    c.rect(0, 149, W, 151, fill=c.linear(0, 149, 0, 300, [(0, "#C7C3F1"), (1, "#FFD6DE")]))
    # the sun is a clock
    cx, cy = 410, 138
    for r, o in ((112, 0.10), (88, 0.16), (70, 0.30)):
        c.circle(cx, cy, r, fill="#FFF4E8", opacity=o)
    c.circle(cx, cy, 54, fill="#FFFDF8")
    for a in range(0, 360, 30):
        big = a % 90 == 0
        ca, sa = math.cos(math.radians(a)), math.sin(math.radians(a))
        r0 = 54 - (12 if big else 8)
        c.line(cx + r0 * ca, cy + r0 * sa, cx + 47 * ca, cy + 47 * sa,
               ROSE if big else "#C9BEF0", 5 if big else 3)
    c.line(cx, cy, cx - 16, cy - 22, NAVY2, 7)
    c.line(cx, cy, cx + 30, cy - 8, NAVY2, 5)
    c.circle(cx, cy, 6, fill=ROSE)
    # clouds
    for x, y, s in ((92, 84, 1.0), (250, 52, 0.7), (520, 250, 0.8)):
        c.push(translate=(x, y), scale=s)
        for dx, dy, r in ((0, 0, 22), (26, -10, 28), (56, 0, 20), (28, 8, 22)):
            c.circle(dx, dy, r, fill="#F6F3FF")
        c.pop()
    # birds
    for x, y, s in ((190, 130, 1.0), (216, 146, 0.75), (168, 152, 0.6)):
        c.path(f"M {x - 9 * s},{y} Q {x - 4 * s},{y - 6 * s} {x},{y} Q {x + 4 * s},{y - 6 * s} {x + 9 * s},{y}",
               stroke=NAVY2, sw=2.4 * s)
    # mountains, far to near
    c.poly([(0, 262), (70, 196), (128, 230), (214, 150), (300, 226), (372, 182), (470, 240),
            (548, 188), (600, 222), (600, 300), (0, 300)], fill="#B7A9EC")
    c.poly([(0, 282), (96, 220), (170, 262), (268, 206), (360, 270), (446, 222), (600, 280),
            (600, 300), (0, 300)], fill="#8F83DA")
    c.path("M 0,300 L 0,276 Q 120,238 250,272 Q 380,304 600,262 L 600,300 Z",
           fill=c.linear(0, 250, 0, 300, [(0, "#6169C4"), (1, "#4A4FA6")]))
    # lake with the sun's reflection
    c.rect(0, 300, W, 100, fill=c.linear(0, 300, 0, 400, [(0, "#AFC6F4"), (1, "#6F86D6")]))
    for i, (w, y) in enumerate(((80, 312), (60, 326), (44, 340), (30, 354), (18, 368))):
        c.rect(cx - w / 2, y, w, 4, r=2, fill="#FFF4E8", opacity=0.65 - i * 0.1)
    for x, y, w in ((300, 384, 70), (480, 340, 60), (520, 376, 50)):
        c.rect(x, y, w, 3, r=1.5, fill=WHITE, opacity=0.3)
    # caption, bottom left
    # The big clock lays its info bar over the bottom sixth of the photo, so there the
    # caption sits higher.
    y1, y2 = (342, 376) if small else (290, 320)
    for dx, col, o in ((2, NAVY, 0.25), (0, WHITE, None)):
        c.text(40 + dx, y1 + dx, "卡沃珀岚", 56 if small else 44, col, bold=True, anchor="start",
               opacity=o)
        c.text(42 + dx, y2 + dx, "每一分钟，一道风景", 26 if small else 20, col, anchor="start",
               opacity=o if o else 0.92)


def no_network(c, small):
    W, H = 600, 400
    c.rect(0, 0, W, H, fill=c.linear(0, 0, 0, H, [(0, "#EEF2F8"), (1, "#D6DEEB")]))
    cx, cy = 300, 150
    c.circle(cx, cy, 92, fill=WHITE)
    c.circle(cx, cy, 92, stroke="#C9D3E3", sw=3)
    base = cy + 42
    for r, sw in ((78, 13), (52, 13), (26, 13)):
        c.polyline(arc_points(cx, base, r, 225, 315, 30), "#9AA5B8", sw)
    c.circle(cx, base, 8, fill="#9AA5B8")
    c.line(cx - 58, cy - 58, cx + 58, cy + 58, WHITE, 22)
    c.line(cx - 58, cy - 58, cx + 58, cy + 58, ROSE, 11)
    c.text(cx, 300 if not small else 306, "网络连接失败", 34 if not small else 48, NAVY2, bold=True)
    c.text(cx, 344 if not small else 360, "请检查网络，稍后会自动重试", 19 if not small else 27, "#6B7588")


def bigclock_bg(c):
    W, H = 646, 504
    c.rect(0.5, 0.5, W - 1, H - 1, r=12, fill=c.linear(0, 0, 0, H, [(0, "#2C3859"), (1, "#1A2136")]),
           stroke="#3B4A70", sw=1)
    c.rect(1, 1, W - 2, 70, r=11, fill=WHITE, opacity=0.04)
    c.line(14, 70.5, W - 14, 70.5, "#3B4A70", 1)


def default_face(c):
    c.rect(0, 0, 100, 100, fill=c.linear(0, 0, 0, 100, [(0, "#E6EDF7"), (1, "#C8D4E6")]))
    c.circle(50, 40, 19, fill=WHITE, opacity=0.95)
    c.path("M 14,100 Q 14,66 50,66 Q 86,66 86,100 Z", fill=WHITE, opacity=0.95)


# ---- style-sheet pieces ------------------------------------------------------------------------
def updown(c, up, hover):
    W, H = 280, 16
    top, bottom = (ROSE_LIGHT, "#FFD0DE") if hover else ("#F7F9FC", "#E8EDF4")
    c.rect(0, 0, W, H, fill=c.linear(0, 0, 0, H, [(0, top), (1, bottom)]))
    c.line(0, 0.5, W, 0.5, "#D5DCE7", 1)
    col = ROSE_DARK if hover else "#6B7A99"
    if up:
        c.polyline([(132, 10), (140, 5), (148, 10)], col, 2.2)
    else:
        c.polyline([(132, 6), (140, 11), (148, 6)], col, 2.2)


def pill(c, text, kind):
    W, H = 84, 26
    if kind == "concern":
        fill, fg, glyph = c.linear(0, 0, 0, H, [(0, "#FF6F96"), (1, ROSE_DARK)]), WHITE, "plus"
    elif kind == "concerned":
        fill, fg, glyph = c.linear(0, 0, 0, H, [(0, "#F1F4F9"), (1, "#DCE2EC")]), "#6B7588", "check"
    else:
        fill, fg, glyph = c.linear(0, 0, 0, H, [(0, "#4FBDFA"), (1, SKY_DARK)]), WHITE, "both"
    c.rect(0.5, 0.5, W - 1, H - 1, r=12.5, fill=fill,
           stroke="#C9D1DE" if kind == "concerned" else None, sw=1)
    gx = 15 if kind != "both" else 12
    if glyph == "plus":
        c.line(gx - 4, 13, gx + 4, 13, fg, 2.2)
        c.line(gx, 9, gx, 17, fg, 2.2)
    elif glyph == "check":
        c.polyline([(gx - 4, 13), (gx - 1, 16.2), (gx + 4.5, 9.6)], fg, 2.2)
    else:
        c.polyline([(gx - 4, 10.6), (gx + 4, 10.6)], fg, 1.8)
        c.polyline([(gx + 1.6, 8.2), (gx + 4, 10.6)], fg, 1.8)
        c.polyline([(gx + 4, 15.4), (gx - 4, 15.4)], fg, 1.8)
        c.polyline([(gx - 1.6, 17.8), (gx - 4, 15.4)], fg, 1.8)
    left = gx + 7
    c.text((left + W - 8) / 2, 18.0, text, 12.5 if len(text) < 4 else 11.5, fg, bold=True)


def title_glyph(c, kind, col=WHITE):
    if kind == "min":
        c.line(4, 8.5, 12, 8.5, col, 1.6, cap="butt")
    elif kind == "max":
        c.rect(4.3, 4.3, 7.4, 7.4, stroke=col, sw=1.5, r=1)
    elif kind == "normal":
        c.path("M 6.2,4 L 12,4 L 12,9.8", stroke=col, sw=1.4)
        c.rect(4, 6.2, 5.8, 5.8, stroke=col, sw=1.4, r=0.8)
    elif kind == "close":
        c.line(4.5, 4.5, 11.5, 11.5, col, 1.7)
        c.line(11.5, 4.5, 4.5, 11.5, col, 1.7)


def arrow(c, direction, col):
    pts = {"down": [(3, 4.5), (6, 7.5), (9, 4.5)], "up": [(3, 7.5), (6, 4.5), (9, 7.5)],
           "left": [(7.5, 3), (4.5, 6), (7.5, 9)], "right": [(4.5, 3), (7.5, 6), (4.5, 9)]}[direction]
    c.polyline(pts, col, 1.6)


def check(c, on):
    if on:
        c.rect(1, 1, 14, 14, r=3.2, fill=ROSE)
        c.polyline([(4.2, 8.2), (7, 11), (12, 5.2)], WHITE, 1.9)
    else:
        c.rect(1.5, 1.5, 13, 13, r=3, fill=WHITE, stroke="#AEB8C8", sw=1.2)


def radio(c, on):
    c.circle(8, 8, 6.6, fill=WHITE, stroke=ROSE if on else "#AEB8C8", sw=1.3)
    if on:
        c.circle(8, 8, 3.4, fill=ROSE)


def wallpaper_icon(c):
    c.rect(2, 3.5, 14, 11, r=2, stroke=WHITE, sw=1.5)
    c.poly([(4.5, 12.5), (8, 8), (10.2, 10.6), (11.8, 9), (14, 12.5)], fill=WHITE)
    c.circle(12, 6.6, 1.3, fill=WHITE)


def logo_text(c):
    logo(c, 0, 2, 22, detail=False)
    c.text(28, 18, "卡沃珀岚", 15, WHITE, bold=True, anchor="start")


def mask(c):
    c.rect(0, 0, 287, 71, fill=WHITE)
    c.rect(0, 0, 287, 71, r=6, fill="#000000")


# ---- writing ----------------------------------------------------------------------------------
def icon(fn, out, px, units=32, ss=4):
    c = Canvas(units, units)
    fn(c)
    mvg.render(c, out, px, px, ss=ss)


def write_all(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    o = lambda name: os.path.join(out_dir, name)
    menu = {"selected.png": ic_selected, "ontopall.png": ic_ontopall, "options.png": ic_options,
            "feedback.png": ic_feedback, "relogin.png": ic_relogin, "update.png": ic_update,
            "about.png": ic_about, "exit.png": ic_exit, "msg.png": ic_msg, "chat.png": ic_chat,
            "home.png": ic_home, "list1.png": ic_list}
    for name, fn in menu.items():
        icon(fn, o(name), 32)
    icon(ic_boy, o("boy.png"), 16, units=16, ss=8)
    icon(ic_girl, o("girl.png"), 16, units=16, ss=8)
    for name, fn in (("attention-ok.png", att_ok), ("attention-mistake.png", att_mistake),
                     ("attention-ask.png", att_ask), ("attention-warn.png", att_warn)):
        icon(fn, o(name), 48, units=48)
    icon_logo(o("title.png"), 32)
    icon_logo(o("logo.png"), 64)

    with tempfile.TemporaryDirectory() as tmp:
        # Tray and window icons are small; QIcon decodes every entry of an .ico at start,
        # so large entries would only cost start-up time.
        sizes = [16, 24, 32, 48, 64]
        parts = []
        for px in sizes:
            p = os.path.join(tmp, f"logo{px}.png")
            icon_logo(p, px)
            parts.append(p)
        mvg.run(parts + mvg.STRIP + [o("app.ico")])

        def photo(fn, name, w, h, small):
            c = Canvas(600, 400)
            fn(c, small)
            raw = os.path.join(tmp, name + ".png")
            mvg.render(c, raw, w, h, ss=2)
            mvg.run([raw, "-background", WHITE, "-flatten", "-quality", "88"] + mvg.STRIP + [o(name)])

        photo(landscape, "default-smallgirl.jpg", 276, 184, True)
        photo(landscape, "default-midgirl.jpg", 630, 420, False)
        photo(no_network, "no-network.jpg", 276, 184, True)
        photo(no_network, "no-network-big.jpg", 630, 420, False)

    c = Canvas(646, 504)
    bigclock_bg(c)
    mvg.render(c, o("bg_bigclock.png"), 646, 504, ss=2)
    c = Canvas(100, 100)
    default_face(c)
    mvg.render(c, o("default-face.png"), 100, 100, ss=2)

    for up in (False, True):
        for hover in (False, True):
            c = Canvas(280, 16)
            updown(c, up, hover)
            name = "login-bottom-%s%s.png" % ("up" if up else "down", "-hover" if hover else "")
            mvg.render(c, o(name), 280, 16, ss=4)
    for kind, text in (("concern", "关注"), ("concerned", "已关注"), ("both", "互相关注")):
        c = Canvas(84, 26)
        pill(c, text, kind)
        name = {"concern": "clock-concern.png", "concerned": "clock-concerned.png",
                "both": "clock-concern-both.png"}[kind]
        mvg.render(c, o(name), 84, 26, ss=4)

    for kind in ("min", "max", "normal", "close"):
        icon(lambda c, k=kind: title_glyph(c, k), o(f"title-{kind}.png"), 16, units=16, ss=8)
    icon(lambda c: title_glyph(c, "close", "#8A94A6"), o("close-grey.png"), 16, units=16, ss=8)
    for d in ("down", "up", "left", "right"):
        icon(lambda c, d=d: arrow(c, d, "#6B7A99"), o(f"arrow-{d}.png"), 12, units=12, ss=8)
    for d in ("left", "right"):
        icon(lambda c, d=d: arrow(c, d, WHITE), o(f"arrow-{d}-white.png"), 12, units=12, ss=8)
    for on in (False, True):
        icon(lambda c, on=on: check(c, on), o("check-%s.png" % ("on" if on else "off")), 16, units=16, ss=8)
        icon(lambda c, on=on: radio(c, on), o("radio-%s.png" % ("on" if on else "off")), 16, units=16, ss=8)
    icon(wallpaper_icon, o("wallpaper.png"), 18, units=18, ss=8)

    c = Canvas(104, 26)
    logo_text(c)
    mvg.render(c, o("logo-text.png"), 104, 26, ss=4)

    # The title strip's window shape: a one-bit picture, black where the window shows.
    c = Canvas(287, 71)
    mask(c)
    raw = os.path.join(out_dir, ".mask.png")
    mvg.render(c, raw, 287, 71, ss=1)
    mvg.run([raw, "-alpha", "remove", "-threshold", "50%", "-type", "bilevel"] + mvg.STRIP
            + ["PNG:" + o("mask.png")])
    os.remove(raw)

"""A small vector canvas that renders through ImageMagick's MVG drawing language.

Shapes are given in design units; rendering scales them to the requested pixel size,
drawing at a multiple of it and averaging down, which gives clean anti-aliased edges
even for 16-pixel icons. Every call goes through an argument list, never a shell.
"""

import math
import os
import subprocess

CONVERT = os.environ.get("CONVERT", "convert")

# Fonts as ImageMagick names them through fontconfig (fonts-noto-cjk).
FONT = "Noto-Sans-CJK-SC"
FONT_BOLD = "Noto-Sans-CJK-SC-Bold"

# Drop time stamps and other varying metadata so that every run writes the same bytes.
STRIP = ["-strip", "-define", "png:exclude-chunks=date,time"]


def fmt(v):
    """Numbers with a fixed, short text form (stable output)."""
    s = f"{v:.3f}".rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def pts(points):
    return " ".join(f"{fmt(x)},{fmt(y)}" for x, y in points)


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.defs = []
        self.cmds = []
        self._grad = 0

    # ---- paints -------------------------------------------------------------------
    def linear(self, x1, y1, x2, y2, stops):
        """A linear gradient from (x1, y1) to (x2, y2); returns the fill value.

        ImageMagick repeats a gradient past its end points and drops the first of three or
        more stops, so gradients here have exactly two stops and span the whole shape."""
        assert len(stops) == 2 and stops[0][0] == 0 and stops[1][0] == 1
        self._grad += 1
        gid = f"g{self._grad}"
        self.defs.append(f"push gradient '{gid}' linear {fmt(x1)},{fmt(y1)} {fmt(x2)},{fmt(y2)}")
        for off, col in stops:
            self.defs.append(f"stop-color '{col}' {fmt(off)}")
        self.defs.append("pop gradient")
        return f"url(#{gid})"

    # ---- state ----------------------------------------------------------------------
    def push(self, translate=None, rotate=None, scale=None, opacity=None):
        self.cmds.append("push graphic-context")
        if translate:
            self.cmds.append(f"translate {fmt(translate[0])},{fmt(translate[1])}")
        if rotate:
            self.cmds.append(f"rotate {fmt(rotate)}")
        if scale:
            sx, sy = (scale, scale) if not isinstance(scale, tuple) else scale
            self.cmds.append(f"scale {fmt(sx)},{fmt(sy)}")
        if opacity is not None:
            self.cmds.append(f"opacity {fmt(opacity)}")

    def pop(self):
        self.cmds.append("pop graphic-context")

    def _style(self, fill, stroke, sw, opacity, cap="round", join="round"):
        c = ["push graphic-context"]
        c.append(f"fill '{fill}'" if fill else "fill none")
        if stroke:
            c.append(f"stroke '{stroke}'")
            c.append(f"stroke-width {fmt(sw)}")
            c.append(f"stroke-linecap {cap}")
            c.append(f"stroke-linejoin {join}")
        else:
            c.append("stroke none")
        if opacity is not None:
            # Only with a stroke: an opacity on the "none" stroke turns it into black.
            c.append(f"fill-opacity {fmt(opacity)}")
            if stroke:
                c.append(f"stroke-opacity {fmt(opacity)}")
        return c

    def _shape(self, shape, fill, stroke, sw, opacity, cap="round", join="round"):
        self.cmds += self._style(fill, stroke, sw, opacity, cap, join)
        self.cmds.append(shape)
        self.cmds.append("pop graphic-context")

    # ---- shapes ---------------------------------------------------------------------
    def circle(self, cx, cy, r, fill=None, stroke=None, sw=1, opacity=None):
        self._shape(f"circle {fmt(cx)},{fmt(cy)} {fmt(cx + r)},{fmt(cy)}", fill, stroke, sw, opacity)

    def ellipse(self, cx, cy, rx, ry, fill=None, stroke=None, sw=1, opacity=None, angle=0):
        if angle:
            self.push(translate=(cx, cy), rotate=angle)
            cx = cy = 0
        self._shape(f"ellipse {fmt(cx)},{fmt(cy)} {fmt(rx)},{fmt(ry)} 0,360", fill, stroke, sw, opacity)
        if angle:
            self.pop()

    def rect(self, x, y, w, h, fill=None, stroke=None, sw=1, opacity=None, r=0):
        if r:
            shape = f"roundrectangle {fmt(x)},{fmt(y)} {fmt(x + w)},{fmt(y + h)} {fmt(r)},{fmt(r)}"
        else:
            shape = f"rectangle {fmt(x)},{fmt(y)} {fmt(x + w)},{fmt(y + h)}"
        self._shape(shape, fill, stroke, sw, opacity, join="miter" if not r else "round")

    def path(self, d, fill=None, stroke=None, sw=1, opacity=None, cap="round", join="round",
             evenodd=False):
        shape = f"path '{d}'"
        if evenodd:
            shape = "fill-rule evenodd\n" + shape
        self._shape(shape, fill, stroke, sw, opacity, cap, join)

    def poly(self, points, fill=None, stroke=None, sw=1, opacity=None, join="round"):
        self._shape(f"polygon {pts(points)}", fill, stroke, sw, opacity, join=join)

    def polyline(self, points, stroke, sw=1, opacity=None, cap="round"):
        self._shape(f"polyline {pts(points)}", None, stroke, sw, opacity, cap=cap)

    def line(self, x1, y1, x2, y2, stroke, sw=1, opacity=None, cap="round"):
        self._shape(f"line {fmt(x1)},{fmt(y1)} {fmt(x2)},{fmt(y2)}", None, stroke, sw, opacity, cap)

    def text(self, x, y, s, size, fill, bold=False, anchor="middle", opacity=None):
        assert "'" not in s
        self.cmds.append("push graphic-context")
        self.cmds.append(f"font '{FONT_BOLD if bold else FONT}'")
        self.cmds.append(f"font-size {fmt(size)}")
        self.cmds.append(f"fill '{fill}'")
        self.cmds.append("stroke none")
        if opacity is not None:
            self.cmds.append(f"fill-opacity {fmt(opacity)}")
        self.cmds.append(f"text-anchor {anchor}")
        self.cmds.append(f"text {fmt(x)},{fmt(y)} '{s}'")
        self.cmds.append("pop graphic-context")

    def mvg(self, scale):
        out = [f"affine {fmt(scale)} 0 0 {fmt(scale)} 0 0"]
        if self.defs:
            out += ["push defs"] + self.defs + ["pop defs"]
        return "\n".join(out + self.cmds) + "\n"


def star_points(cx, cy, r_out, r_in, n=5, rot=-90):
    p = []
    for i in range(2 * n):
        r = r_out if i % 2 == 0 else r_in
        a = math.radians(rot + i * 180 / n)
        p.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return p


def run(args):
    subprocess.run([CONVERT] + args, check=True)


def render(canvas, out, w, h, ss=4, extra=None, fmt_prefix="PNG32:"):
    """Draws the canvas at ss times the size and averages it down to w x h pixels."""
    scale = w * ss / canvas.w
    args = ["-size", f"{w * ss}x{h * ss}", "xc:none", "-draw", canvas.mvg(scale)]
    if ss != 1:
        args += ["-filter", "box", "-resize", f"{w}x{h}!"]
    args += extra or []
    run(args + STRIP + [fmt_prefix + out])

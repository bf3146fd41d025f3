#!/usr/bin/env python3
"""Writes the layout.xml of the default skins in skins/.

Each skin is drawn once for a 1920 x 1080 picture and scaled for the other
sizes the camera records (1280 x 720, 848 x 480); the pictures it names are
painted for each size by skin-build at build time. Run it after changing a
design and commit the layouts it writes:

    tools/skin-build/make_layouts.py skins
"""
import os
import sys

SIZES = [(1920, 1080), (1280, 720), (848, 480)]
WHITE = "#FFFFFF00"
ORANGE = "#E76B0700"
GREY = "#B4B4B400"
SHADOW = "#00000000"


def text(s, x, y, tmpl, font, size, colour=WHITE, w=0, h=0, halign=None, valign=None,
         peak=False):
    a = [f'x="{round(x * s)}"', f'y="{round(y * s)}"']
    if w:
        a.append(f'width="{round(w * s)}"')
    if h:
        a.append(f'height="{round(h * s)}"')
    if halign:
        a.append(f'halign="{halign}"')
    if valign:
        a.append(f'valign="{valign}"')
    a.append(f'color="{colour}"')
    a.append(f'size="{max(8, round(size * s))}"')
    a.append(f'font="{font}"')
    if peak:
        a.append('peak="true"')
    return f'    <text_widget {" ".join(a)}>{tmpl}</text_widget>'


# A drawn widget (route, profile, gauge, bar): place and box scaled, stroke
# sizes scaled but at least one pixel, other attributes as given.
STROKES = ("line_width", "dot_size", "marker_width", "radius", "inner", "hub_size")
# Places and sizes inside a drawn widget's box, scaled like the box.
PLACES = ("plot_x", "plot_y", "plot_width", "plot_height")


def drawn(s, kind, x, y, w=0, h=0, **attrs):
    a = [f'x="{round(x * s)}"', f'y="{round(y * s)}"']
    if w:
        a.append(f'width="{round(w * s)}"')
    if h:
        a.append(f'height="{round(h * s)}"')
    for name, value in attrs.items():
        if name in STROKES:
            value = max(1, round(value * s))
        elif name in PLACES:
            value = round(value * s)
        a.append(f'{name}="{value}"')
    return f'    <{kind}_widget {" ".join(a)}/>'


def image(s, x, y, picture, width, height):
    return (f'    <image_widget x="{round(x * s)}" y="{round(y * s)}" '
            f'bitmap="{picture}_{width}x{height}.png"/>')


# ITA: a dark bar at the bottom left with the speed large, altitude and clock
# beside it and the position below; the skin every recording starts with.
def ita(s, W, H):
    top = 1080 - 236
    return [
        image(s, 40, top, "panel", W, H),  # 720 x 220
        text(s, 76, top + 18, "{VELOCITY:.0}", "LiberationSans-Bold.ttf", 104, w=250, h=116,
             halign="right", valign="center"),
        text(s, 338, top + 78, "{SPEEDUNIT}", "LiberationSans-Bold.ttf", 30, ORANGE),
        text(s, 470, top + 30, "ALT", "LiberationSans-Bold.ttf", 22, ORANGE),
        text(s, 530, top + 22, "{ALTITUDE:.0} {ALTUNIT}", "LiberationSans-Regular.ttf", 34, w=200,
             halign="left"),
        text(s, 470, top + 84, "UTC", "LiberationSans-Bold.ttf", 22, ORANGE),
        text(s, 530, top + 76, "{DATETIME:hh:mm:ss}", "LiberationSans-Regular.ttf", 34, w=200,
             halign="left"),
        text(s, 76, top + 150, "{LATITUDE:.5}   {LONGITUDE:.5}", "LiberationSans-Regular.ttf",
             24, GREY, w=400, halign="left"),
        text(s, 470, top + 150, "{DATETIME:DD.MM.YY}", "LiberationSans-Regular.ttf", 24, GREY,
             w=240, halign="left"),
    ]


# Speedo: a large dial at the bottom right with the speed in its middle and
# the top speed of the ride under it; altitude on a tab beside the dial.
def speedo(s, W, H):
    cx, cy, r = 1920 - 250, 1080 - 250, 200
    return [
        # The dial with a needle riding on its scale (0 to 100 in the
        # speed unit shown, over the scale's three quarters of a turn).
        drawn(s, "gauge", cx - r - 10, cy - r - 10, bitmap=f"dial_{W}x{H}.png",
              value="VELOCITY", min=0, max=100, start_angle=-135, end_angle=135,
              color=WHITE, line_width=6, inner=122, radius=186),
        text(s, cx - 160, cy - 95, "{VELOCITY:.0}", "LiberationSansNarrow-Bold.ttf", 150,
             w=320, h=170, halign="center", valign="center"),
        text(s, cx - 100, cy + 70, "{SPEEDUNIT:U}", "LiberationSansNarrow-Bold.ttf", 34, ORANGE, w=200,
             halign="center"),
        text(s, cx - 120, cy + 118, "MAX {VELOCITY:.0}", "LiberationSansNarrow-Bold.ttf", 28,
             GREY, w=240, halign="center", peak=True),
        image(s, cx - r - 330, cy + r - 110, "tab", W, H),
        text(s, cx - r - 310, cy + r - 100, "{ALTITUDE:.0} {ALTUNIT}", "LiberationSansNarrow-Bold.ttf",
             40, w=250, h=50, halign="right", valign="center"),
        text(s, cx - r - 310, cy + r - 48, "{DATETIME:hh:mm:ss}", "LiberationSansNarrow-Bold.ttf",
             28, GREY, w=250, halign="right"),
    ]


# Minimal: a quiet line of text at the top right with a soft shadow and a
# thin orange rule under it.
def minimal(s, W, H):
    right = 1920 - 60
    out = []
    for dx, colour in ((3, SHADOW), (0, WHITE)):
        out.append(text(s, right - 600 + dx, 48 + dx, "{VELOCITY:.0} {SPEEDUNIT}", "DejaVuSans-Bold.ttf",
                        56, colour, w=600, halign="right"))
        out.append(text(s, right - 600 + dx, 124 + dx, "{ALTITUDE:.0} m   {DATETIME:hh:mm}",
                        "DejaVuSans.ttf", 28, colour, w=600, halign="right"))
    out.insert(2, image(s, right - 220, 116, "rule", W, H))
    return out


# Tour: the ride as a whole. The route with the rider's place at the top
# right; along the bottom the speed with a bar under it, the altitude
# profile of the whole ride with the present second marked, the clock and
# the altitude.
def tour(s, W, H):
    strip = 1080 - 210
    return [
        # The panels are the backdrops of the route and the profile, drawn
        # into their pictures: an image widget under each would blend the
        # same pixels a second time on every frame.
        drawn(s, "route", 1480, 40, bitmap=f"map_{W}x{H}.png", plot_x=20, plot_y=20,
              plot_width=360, plot_height=360, color="#FFFFFF50", ridden_color=ORANGE,
              dot_color=WHITE, line_width=4, dot_size=16),  # 400 x 400
        drawn(s, "profile", 40, strip, bitmap=f"strip_{W}x{H}.png", plot_x=380, plot_y=18,
              plot_width=1180, plot_height=134, value="ALTITUDE", color="#E76B0770",
              line_color=WHITE, line_width=3, marker_color=WHITE, marker_width=2,
              dot_size=12),  # 1840 x 170
        text(s, 60, strip + 10, "{VELOCITY:.0}", "LiberationSans-Bold.ttf", 90, w=220, h=100,
             halign="right", valign="center"),
        text(s, 290, strip + 62, "{SPEEDUNIT}", "LiberationSans-Bold.ttf", 28, ORANGE),
        drawn(s, "bar", 70, strip + 128, 300, 12, value="VELOCITY", min=0, max=100,
              color=ORANGE, background="#FFFFFFC8"),
        text(s, 1640, strip + 22, "{DATETIME:hh:mm:ss}", "LiberationSans-Bold.ttf", 40, w=220,
             halign="right"),
        text(s, 1640, strip + 90, "{ALTITUDE:.0} {ALTUNIT}", "LiberationSans-Regular.ttf", 34, GREY,
             w=220, halign="right"),
    ]


SKINS = {"ITA": ita, "Speedo": speedo, "Minimal": minimal, "Tour": tour}


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "skins"
    for name, design in SKINS.items():
        lines = ['<?xml version="1.0" encoding="ascii"?>', "<trskin>"]
        for W, H in SIZES:
            lines.append(f'  <skin width="{W}" height="{H}">')
            lines += design(H / 1080.0, W, H)
            lines.append("  </skin>")
        lines.append("</trskin>")
        os.makedirs(os.path.join(root, name), exist_ok=True)
        with open(os.path.join(root, name, "layout.xml"), "w", encoding="ascii") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

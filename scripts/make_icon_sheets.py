#!/usr/bin/env python3
"""Writes the program's icon and cursor sheets (data/icons/*.svg).

Icons are drawn on a 16-unit grid and scaled to their sheet's cell. A "multi" sheet repeats each
glyph in four cells: normal, hot (light wash), disabled (faded) and pressed (dark wash, nudged).
Cursors are pixel pictures on 32 x 32 cells whose exact colours carry meaning to the program:
black, white, blue (inverts the screen), and the hot-spot markers dark green (shown black),
magenta (shown transparent) and cyan (inverts).

Each cell is a group with the id "cell<index>".

Run it after changing a glyph: python3 scripts/make_icon_sheets.py
"""
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'data', 'icons')

INK = '#2b2f36'
BLUE = '#3b7dd8'
RED = '#d8453b'
GREEN = '#3a9d55'
YELLOW = '#e6b422'
GREY = '#8a9099'
WHITE = '#ffffff'


# ---- glyph primitives (16-unit grid) -----------------------------------------------------------

def rect(x, y, w, h, fill='none', stroke=INK, sw=1.2, rx=0):
    return (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{rx}" fill="{fill}" '
            f'stroke="{stroke}" stroke-width="{sw}"/>')


def box(x, y, w, h, fill):
    return f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{fill}"/>'


def line(x1, y1, x2, y2, stroke=INK, sw=1.5):
    return (f'<line x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}" stroke="{stroke}" stroke-width="{sw}" '
            f'stroke-linecap="round"/>')


def path(d, fill='none', stroke=INK, sw=1.5, dash=None):
    extra = f' stroke-dasharray="{dash}"' if dash else ''
    return (f'<path d="{d}" fill="{fill}" stroke="{stroke}" stroke-width="{sw}" '
            f'stroke-linecap="round" stroke-linejoin="round"{extra}/>')


def circle(cx, cy, r, fill='none', stroke=INK, sw=1.2):
    return f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{fill}" stroke="{stroke}" stroke-width="{sw}"/>'


def ellipse(cx, cy, rx, ry, fill='none', stroke=INK, sw=1.2, dash=None):
    extra = f' stroke-dasharray="{dash}"' if dash else ''
    return (f'<ellipse cx="{cx}" cy="{cy}" rx="{rx}" ry="{ry}" fill="{fill}" stroke="{stroke}" '
            f'stroke-width="{sw}"{extra}/>')


def poly(points, fill='none', stroke=INK, sw=1.2):
    return (f'<polygon points="{points}" fill="{fill}" stroke="{stroke}" stroke-width="{sw}" '
            f'stroke-linejoin="round"/>')


def tri_right(x, y, h, fill=INK):
    return poly(f'{x},{y} {x + h * 0.8},{y + h / 2} {x},{y + h}', fill=fill, stroke=fill, sw=0.5)


def tri_left(x, y, h, fill=INK):
    return poly(f'{x},{y + h / 2} {x + h * 0.8},{y} {x + h * 0.8},{y + h}', fill=fill, stroke=fill, sw=0.5)


def grid_cells(marked, fill=BLUE):
    out = []
    for r in range(3):
        for c in range(3):
            f = fill if (r, c) in marked else WHITE
            out.append(rect(2 + c * 4, 2 + r * 4, 4, 4, fill=f, sw=0.8))
    return ''.join(out)


def plus(cx, cy, s=2.5, stroke=GREEN):
    return line(cx - s, cy, cx + s, cy, stroke, 1.8) + line(cx, cy - s, cx, cy + s, stroke, 1.8)


def minus(cx, cy, s=2.5, stroke=RED):
    return line(cx - s, cy, cx + s, cy, stroke, 1.8)


def cross(cx, cy, s=2.5, stroke=RED, sw=1.8):
    return line(cx - s, cy - s, cx + s, cy + s, stroke, sw) + line(cx - s, cy + s, cx + s, cy - s, stroke, sw)


def gradient(gid, stops):
    st = ''.join(f'<stop offset="{o}" stop-color="{c}"/>' for o, c in stops)
    return f'<linearGradient id="{gid}" x1="0" y1="0" x2="1" y2="0">{st}</linearGradient>'


EYE = path('M1.5 8 Q8 1.5 14.5 8 Q8 14.5 1.5 8 Z', fill=WHITE) + circle(8, 8, 2.3, fill=INK, stroke=INK)
PIPETTE = (path('M2.5 13.5 L9 7', sw=2.2) + path('M8 5 L11 8', sw=2.2) +
           rect(9.5, 1.5, 4.5, 4.5, fill=INK, rx=2.2) + box(2, 13, 1.5, 1.5, BLUE))
PENCIL = poly('3,13 4,10 11.5,2.5 13.5,4.5 6,12', fill=YELLOW) + path('M3 13 L4 10 L6 12 Z', fill=INK, sw=0.6)
FILM = rect(2.5, 2.5, 11, 11, fill=WHITE) + ''.join(box(3.5, y, 1.5, 1.2, INK) + box(11, y, 1.5, 1.2, INK)
                                                     for y in (3.5, 6.5, 9.5, 12))
LAYER = poly('8,2 14,5 8,8 2,5', fill=WHITE) + path('M2 8 L8 11 L14 8') + path('M2 11 L8 14 L14 11')
PADLOCK = path('M5 7 V5 A3 3 0 0 1 11 5 V7') + rect(3.5, 7, 9, 7, fill=YELLOW, rx=1)
STENCIL = rect(2, 2, 12, 12, fill=WHITE) + box(4, 4, 3, 3, INK) + box(9, 4, 3, 3, INK) + box(4, 9, 8, 3, INK)
CHECKER = ''.join(box(2 + c * 3, 2 + r * 3, 3, 3, GREY if (r + c) % 2 else WHITE)
                  for r in range(4) for c in range(4)) + rect(2, 2, 12, 12, sw=0.8)

# ---- the icon sheets -----------------------------------------------------------------------------

MULTI32 = [  # base index / 4
    ''.join(circle(x, y, 1.2, fill=INK, stroke=INK) for x, y in ((3, 13), (6, 10), (9, 7), (12, 4))),  # 0 dotted
    path('M2 13 C5 3 9 15 14 3', sw=2.2),                                                           # 4 freehand
    line(2.5, 13.5, 13.5, 2.5, sw=2),                                                              # 8 line
    poly('2,13 6,3 14,6 11,14', sw=1.5),                                                           # 12 polygon
    poly('2,13 6,3 14,6 11,14', fill=BLUE, sw=1.5),                                                # 16 filled poly
    path('M2 14 Q6 -2 14 12', sw=2),                                                               # 20 curve
    rect(2, 7, 5, 7, fill=GREY, rx=1) + box(3, 5, 3, 2, INK) +
    ''.join(circle(x, y, 0.6, fill=INK, stroke=INK) for x, y in ((10, 3), (12, 6), (9, 7), (13, 9), (11, 10), (14, 4))),  # 24 spray
    rect(2, 4, 12, 9, sw=1.5),                                                                     # 28 rectangle
    rect(2, 4, 12, 9, fill=BLUE, sw=1.5),                                                          # 32 filled rect
    ellipse(8, 8, 6, 4.5, sw=1.5),                                                                 # 36 oval
    ellipse(8, 8, 6, 4.5, fill=BLUE, sw=1.5),                                                      # 40 filled oval
    path('M2 2 H12 V12 H2 Z', dash='2 1.5', sw=1.2) + box(9, 9, 5, 5, BLUE),                       # 44 rect pick-up
    rect(3, 3, 10, 7, fill=YELLOW) + rect(6, 10, 4, 4, fill=INK),                                  # 48 stamp
    path('M3 6 Q2 1 9 2 Q15 3 13 9 Q11 13 6 11 Q4 10 5 14', dash='2 1.5', sw=1.2) + box(10, 10, 4, 4, BLUE),  # 52 lasso pick-up
    line(2, 14, 9, 7, sw=2) + path('M11 1 L12 4 L15 5 L12 6 L11 9 L10 6 L7 5 L10 4 Z', fill=YELLOW, sw=0.8) +
    path('M1 1 H6 V6 H1 Z', dash='1.5 1', sw=1),                                                   # 56 wand pick-up
    poly('2,7 8,2 14,8 8,14', fill=WHITE, sw=1.3) + path('M2 7 L8 13 L14 8 Z', fill=BLUE, sw=0.8) +
    path('M14 8 Q15.5 11 14.5 13', stroke=BLUE, sw=1.5),                                           # 60 fill
    circle(6.5, 6.5, 4.5, fill=WHITE, sw=1.6) + line(10, 10, 14.5, 14.5, sw=2.6),                  # 64 magnify
    ''.join(line(2, v, 14, v, GREY, 0.8) + line(v, 2, v, 14, GREY, 0.8) for v in (2, 6, 10, 14)) +
    circle(10, 6, 1.6, fill=RED, stroke=RED),                                                      # 68 snap grid
    rect(2, 2, 6, 6, fill=WHITE) + rect(8, 2, 6, 6, fill=GREY) + rect(2, 8, 6, 6, fill=GREY) +
    rect(8, 8, 6, 6, fill=WHITE) + path('M1 1 H9 V9 H1 Z', stroke=BLUE, dash='1.5 1'),              # 72 tile select
    rect(2, 2, 6, 6, fill=GREY) + rect(8, 8, 6, 6, fill=GREY) + path('M9 5 H13 V7', stroke=GREEN),   # 76 tile place
    path('M3 14 L8 2 L13 14 M5 10 H11', sw=2),                                                     # 80 text brush
    path('M5 3 L2 6 L5 9 M2 6 H10 A4 4 0 0 1 10 14 H6', sw=1.8),                                   # 84 undo
    path('M11 3 L14 6 L11 9 M14 6 H6 A4 4 0 0 0 6 14 H10', sw=1.8),                                # 88 redo
    path('M8 1 V15 M1 8 H15 M6 3 L8 1 L10 3 M6 13 L8 15 L10 13 M3 6 L1 8 L3 10 M13 6 L15 8 L13 10', sw=1.4),  # 92 move canvas
    ''.join(box(2 + i * 2, 12 - i * 2, 2, 2, INK) for i in range(6)) +
    ''.join(box(4 + i * 2, 12 - i * 2, 2, 2, GREY) for i in range(5)),                             # 96 anti-aliasing
    PIPETTE,                                                                                       # 100 pipette
    LAYER + box(11, 11, 4, 4, RED),                                                                # 104 fix background
    path('M2 2 H14 V14 H2 Z', dash='2 1.5', sw=1.3) + box(5, 5, 6, 6, BLUE),                        # 108 selection
    path('M4 1 V12 H15 M1 4 H12 V15', sw=1.8),                                                     # 112 crop
    poly('2,10 8,4 13,9 7,15', fill=WHITE, sw=1.3) + poly('2,10 5,7 10,12 7,15', fill=RED, sw=1),  # 116 eraser
    line(8, 1, 8, 15, RED, 1) + path('M6 4 L2 8 L6 12 Z', fill=BLUE, sw=1) +
    path('M10 4 L14 8 L10 12 Z', fill=WHITE, sw=1),                                                # 120 symmetry
    path('M13 8 A5 5 0 1 1 8 3 M8 1 L10 3 L8 5', sw=1.6),                                          # 124 rotate
    path('M2 8 H14 M4 5 L1 8 L4 11 M12 5 L15 8 L12 11', sw=1.6),                                   # 128 flip
    LAYER,                                                                                         # 132 layers
    path('M2 3 H14 V13 H2 Z', dash='2 1.5', sw=1.4),                                               # 136 rect select
    ellipse(8, 8, 6, 5, dash='2 1.5', sw=1.4),                                                     # 140 oval select
    path('M3 6 Q2 1 9 2 Q15 3 13 9 Q11 13 6 11 Q3 10 5 14', dash='2 1.5', sw=1.4),                 # 144 lasso select
    path('M2 13 L5 3 L14 6 L10 14 Z', dash='2 1.5', sw=1.4),                                       # 148 polygon select
    line(2, 14, 9, 7, sw=2) + path('M11 1 L12 4 L15 5 L12 6 L11 9 L10 6 L7 5 L10 4 Z', fill=YELLOW, sw=0.8),  # 152 wand
    path('M8 1 V15 M1 8 H15 M6 3 L8 1 L10 3 M6 13 L8 15 L10 13 M3 6 L1 8 L3 10 M13 6 L15 8 L13 10', sw=1.4) +
    rect(5, 5, 6, 6, fill=BLUE, sw=1),                                                             # 156 move layer
]

MULTI20 = [
    box(3, 3, 2, 10, INK) + tri_left(5, 3, 10),                                                    # 0 first
    tri_left(1, 3, 10) + tri_left(7.5, 3, 10),                                                     # 4 fast backward
    tri_right(1.5, 3, 10) + tri_right(8, 3, 10),                                                   # 8 fast forward
    tri_right(3, 3, 10) + box(11, 3, 2, 10, INK),                                                  # 12 last
    path('M13 10 A5 5 0 1 1 12 4', sw=1.6) + tri_left(1, 11, 4),                                   # 16 loop backward
    path('M3 10 A5 5 0 1 0 4 4', sw=1.6) + tri_right(12, 11, 4),                                   # 20 loop forward
    tri_left(1, 4, 8) + tri_right(9, 4, 8),                                                        # 24 ping-pong
    tri_left(4, 3, 10, GREEN),                                                                     # 28 play backward
    tri_right(5, 3, 10, GREEN),                                                                    # 32 play forward
    box(4, 4, 8, 8, RED),                                                                          # 36 stop
    FILM + minus(8, 8, 3),                                                                         # 40 delete frame
    FILM + plus(8, 8, 3),                                                                          # 44 insert frame
    rect(1.5, 3, 10, 8, fill=WHITE) + poly('2,10 5,6 8,10', fill=GREEN, stroke=GREEN) +
    circle(8.5, 5.5, 1, fill=YELLOW, stroke=YELLOW) + plus(12.5, 12.5),                            # 48 image layer
    LAYER + plus(12.5, 12.5),                                                                      # 52 add layer
    LAYER + cross(12.5, 12.5, 2),                                                                  # 56 delete layer
    path('M1.5 4 H6 L7.5 5.5 H14.5 V13.5 H1.5 Z', fill=YELLOW),                                    # 60 group
    grid_cells({(1, 1)}),                                                                          # 64 single
    grid_cells({(1, 0), (1, 1), (1, 2), (2, 0)}),                                                  # 68 range
    grid_cells({(0, 0), (0, 1), (1, 0), (1, 1)}),                                                  # 72 rectangle
    rect(1.5, 4, 5, 5, fill=INK) + rect(9.5, 4, 5, 5, fill=BLUE) + path('M4 11 Q8 15 12 11 M10 10 L12 11 L12 9', sw=1.2),  # 76 copy+blacken
    rect(2, 2, 8, 8, fill=WHITE) + rect(6, 6, 8, 8, fill=BLUE),                                    # 80 copy
    path('M2 5 H13 M10 2 L13 5 L10 8 M14 11 H3 M6 8 L3 11 L6 14', sw=1.5),                         # 84 swap
    rect(1.5, 5, 5, 5, fill=BLUE) + path('M8 7.5 H14 M11.5 5 L14 7.5 L11.5 10', sw=1.5),            # 88 move
    grid_cells(set(), WHITE) + path('M3 8 Q8 3 13 8 Q8 13 3 8 Z', fill=WHITE, sw=1) + circle(8, 8, 1.5, fill=INK),  # 92 show unused
    ''.join(path(f'M{2 + c * 5} {2 + r * 5} h4 v4 h-4 Z', dash='1 1', sw=0.9)
            for r in range(3) for c in range(3)) + box(7, 7, 4, 4, BLUE),                          # 96 select unused
    rect(1.5, 4, 13, 8, fill='url(#rampRgb)', sw=1),                                               # 100 ramp RGB
    rect(1.5, 4, 13, 8, fill='url(#rampHsl)', sw=1),                                               # 104 ramp HSL
    rect(2, 2, 12, 12, fill=WHITE) + path('M2 2 H14 L2 14 Z', fill=INK, sw=0.5),                   # 108 invert
    path('M2 8 H14 M4 5 L1 8 L4 11 M12 5 L15 8 L12 11', sw=1.5) + line(8, 2, 8, 14, GREY, 0.8),   # 112 flip
    rect(1.5, 4, 13, 8, fill='url(#rampGray)', sw=1),                                              # 116 gray
    rect(2.5, 2.5, 11, 11, fill=INK),                                                              # 120 blacken
    path('M2.5 8.5 L6.5 12.5 L13.5 3.5', stroke=GREEN, sw=2.4),                                    # 124 OK
    cross(8, 8, 4.5, RED, 2.4),                                                                    # 128 cancel
    PENCIL,                                                                                        # 132 edit
    rect(2, 3, 9, 9, fill=WHITE) + rect(5, 6, 9, 9, fill='#ffe9a8', stroke=YELLOW),                # 136 light table
    EYE,                                                                                           # 140 visible
    path('M1.5 8 Q8 1.5 14.5 8 Q8 14.5 1.5 8 Z', fill=WHITE, stroke=GREY) + circle(8, 8, 2.3, fill=GREY, stroke=GREY) +
    line(2, 14, 14, 2, GREY, 1.3),                                                                 # 144 invisible
    STENCIL + path('M2 14 L14 2 V14 Z', fill=BLUE, sw=0.5),                                        # 148 invert stencil
    STENCIL + cross(12, 12, 2.5),                                                                  # 152 clear stencil
    PIPETTE,                                                                                       # 156 pick from canvas
]

MULTI16 = [
    rect(1.5, 1.5, 8, 8, fill=INK) + rect(6.5, 6.5, 8, 8, fill=WHITE) + path('M10 2 Q13 2 13 5 M11.5 4 L13 5.5 L14.5 4', sw=1),  # 0 flip colours
    rect(1.5, 5, 13, 6, fill='url(#rampRgb)', sw=1) + path('M4 2 H12 M10 0.5 L12 2 L10 3.5', sw=1),  # 4 flip gradient
    path('M13 8 A5 5 0 1 1 8 3 M8 1 L10 3 L8 5', stroke=BLUE, sw=1.6),                             # 8 colour cycling on
    box(2, 2, 6, 6, RED) + box(8, 2, 6, 6, GREEN) + box(2, 8, 6, 6, BLUE) + box(8, 8, 6, 6, YELLOW) +
    rect(2, 2, 12, 12, sw=0.8),                                                                    # 12 global palette
    path('M5 10 A4.5 4.5 0 1 1 11 10 V12 H5 Z', fill='#ffe9a8', sw=1.1) + box(6, 13, 4, 1.5, INK), # 16 light table
    rect(1.5, 1.5, 9, 9, fill=WHITE) + rect(5.5, 5.5, 9, 9, fill=GREY),                            # 20 spare frame
    STENCIL,                                                                                       # 24 stencil
    circle(6, 6, 3.5, fill=RED, stroke=RED) + circle(10, 6, 3.5, fill=GREEN, stroke=GREEN) +
    circle(8, 10, 3.5, fill=BLUE, stroke=BLUE),                                                    # 28 colour plane
    CHECKER,                                                                                       # 32 alpha plane
    circle(8, 5, 3.5, fill=RED, stroke=INK) + line(8, 8.5, 8, 15, INK, 1.5),                       # 36 pin
    line(3, 4, 13, 4) + line(3, 8, 13, 8) + line(3, 12, 13, 12),                                   # 40 options
    cross(8, 8, 4, INK, 1.8),                                                                      # 44 close
    tri_left(3, 4, 8) + minus(12.5, 8, 2, INK),                                                    # 48 slower
    tri_right(2, 4, 8) + tri_right(7.5, 4, 8),                                                     # 52 faster
    PADLOCK,                                                                                       # 56 lock
    path('M5 7 V5 A3 3 0 0 1 11 4', stroke=GREY) + rect(3.5, 7, 9, 7, fill=WHITE, stroke=GREY, rx=1),  # 60 unlocked
    rect(1.5, 9, 13, 5, fill='url(#rampRgb)', sw=0.8) + tri_right(5, 1, 7, GREEN),                 # 64 play cycling
    ''.join(box(2 + i * 3, 3, 3, 10, c) for i, c in enumerate(('#1d3557', '#2f5f8a', '#4f8fc0', '#a8d0ef'))) +
    rect(2, 3, 12, 10, sw=0.8),                                                                    # 68 multi-shade
    rect(1.5, 2, 13, 6, fill='url(#rampHsl)', sw=0.8) + path('M5 10 L8 14 L11 10 Z', fill=INK, sw=0.5),  # 72 choose gradient
    path('M8 1.5 L9.8 6 L14.5 6.3 L10.8 9.3 L12 14 L8 11.4 L4 14 L5.2 9.3 L1.5 6.3 L6.2 6 Z', fill=YELLOW, sw=1),  # 76 effects
    CHECKER + path('M2 14 L14 2 V14 Z', fill=BLUE, sw=0.5),                                        # 80 transparency
]

SINGLE16 = [
    box(3, 6, 3, 8, RED) + box(7, 3, 3, 11, GREEN) + box(11, 8, 3, 6, BLUE),                       # 0 RGB page
    path('M8 8 L8 1.5 A6.5 6.5 0 0 1 13.6 11.2 Z', fill=RED, stroke='none') +
    path('M8 8 L13.6 11.2 A6.5 6.5 0 0 1 2.4 11.2 Z', fill=GREEN, stroke='none') +
    path('M8 8 L2.4 11.2 A6.5 6.5 0 0 1 8 1.5 Z', fill=BLUE, stroke='none') + circle(8, 8, 6.5, sw=0.8),  # 1 HSL page
    grid_cells({(0, 2), (1, 1)}) + path('M9 15 L15 9', stroke=YELLOW, sw=2),                       # 2 edit page
    circle(8, 8, 6, fill=WHITE) + path('M8 2 A6 6 0 0 1 8 14 Z', fill=INK, sw=0.5),                # 3 contrast page
    STENCIL,                                                                                       # 4 stencil page
]

SINGLE13 = [
    rect(2, 2, 12, 12) + path('M5 11 L11 5 M8 5 H11 V8', sw=1.3),           # 0 size
    path('M2 14 Q4 9 8 10 L13 3 L14 4 L9 11 Q8 15 2 14 Z', fill=INK, sw=0.8),                      # 1 brush
    path('M3 14 L8 2 L13 14 M5 10 H11', sw=2),                                                     # 2 font character
    circle(8, 8, 4, fill=GREEN, stroke=INK),                                                       # 3 start
    line(8, 1, 8, 15, INK, 1.3) + line(1, 8, 15, 8, INK, 1.3) + circle(8, 8, 3),                   # 4 position
    rect(4, 4, 8, 8, fill=RED),                                                                    # 5 end
    CHECKER,                                                                                       # 6 transparency
    rect(1.5, 1.5, 8, 8, fill=INK) + rect(6.5, 6.5, 8, 8, fill=WHITE),                             # 7 default colours
    circle(8, 8, 6.5, fill=BLUE, stroke=BLUE) + box(7, 7, 2, 5, WHITE) + box(7, 4, 2, 2, WHITE),   # 8 information
    poly('8,1.5 15,14.5 1,14.5', fill=YELLOW, sw=1) + box(7.2, 5.5, 1.6, 5, INK) + box(7.2, 11.5, 1.6, 1.6, INK),  # 9 warning
    path('M2 14 H14 M2 14 L12 4', sw=1.4) + path('M8 14 A6 6 0 0 0 6.3 9.8', sw=1.1),             # 10 angle
    circle(6, 8, 4.5, stroke=RED, sw=1.6) + circle(10, 8, 4.5, stroke='#18a6b8', sw=1.6),          # 11 stereo
    rect(2, 2, 6, 6, fill=WHITE) + rect(8, 2, 6, 6, fill=GREY) + rect(2, 8, 6, 6, fill=GREY) +
    rect(8, 8, 6, 6, fill=WHITE),                                                                  # 12 tile
]

DEFS = (gradient('rampRgb', [(0, '#e02020'), (0.5, '#20c040'), (1, '#2050e0')]) +
        gradient('rampHsl', [(0, '#ff0000'), (0.17, '#ffff00'), (0.33, '#00ff00'), (0.5, '#00ffff'),
                             (0.67, '#0000ff'), (0.83, '#ff00ff'), (1, '#ff0000')]) +
        gradient('rampGray', [(0, '#000000'), (1, '#ffffff')]))


def write_icon_sheet(name, cell, glyphs, multi, columns=16):
    cells = len(glyphs) * (4 if multi else 1)
    rows = (cells + columns - 1) // columns
    width, height = columns * cell, rows * cell
    s = cell / 16.0
    body = [f'<defs>{DEFS}']
    for i, g in enumerate(glyphs):
        body.append(f'<g id="g{i}">{g}</g>')
    body.append('</defs>')

    def at(k):
        return (k % columns) * cell, (k // columns) * cell

    for i in range(len(glyphs)):
        if not multi:
            x, y = at(i)
            body.append(f'<g id="cell{i}" transform="translate({x},{y}) scale({s})"><use xlink:href="#g{i}"/></g>')
            continue
        base = i * 4
        x, y = at(base)
        body.append(f'<g id="cell{base}" transform="translate({x},{y}) scale({s})"><use xlink:href="#g{i}"/></g>')
        x, y = at(base + 1)
        body.append(f'<g id="cell{base + 1}" transform="translate({x},{y}) scale({s})">'
                    f'<rect x="0.5" y="0.5" width="15" height="15" rx="2" fill="#dbe8f7" stroke="#8fb3e0" '
                    f'stroke-width="0.6"/><use xlink:href="#g{i}"/></g>')
        x, y = at(base + 2)
        body.append(f'<g id="cell{base + 2}" transform="translate({x},{y}) scale({s})" opacity="0.35">'
                    f'<use xlink:href="#g{i}"/></g>')
        x, y = at(base + 3)
        body.append(f'<g id="cell{base + 3}" transform="translate({x},{y}) scale({s})">'
                    f'<rect x="0.5" y="0.5" width="15" height="15" rx="2" fill="#b7cbe6" stroke="#5f86bb" '
                    f'stroke-width="0.6"/><g transform="translate(0.6,0.6)"><use xlink:href="#g{i}"/></g></g>')
    svg = (f'<?xml version="1.0" encoding="UTF-8"?>\n'
           f'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
           f'version="1.2" baseProfile="tiny" width="{width}" height="{height}" viewBox="0 0 {width} {height}">\n'
           + '\n'.join(body) + '\n</svg>\n')
    with open(os.path.join(OUT, name), 'w') as f:
        f.write(svg)


# ---- cursors (pixel pictures on 32 x 32) --------------------------------------------------------

COLOURS = {'k': '#000000', 'w': '#ffffff', 'i': '#0000ff', 'g': '#008000', 'm': '#ff00ff', 'c': '#00ffff'}


class Pix:
    def __init__(self):
        self.p = {}

    def set(self, x, y, c):
        if 0 <= x < 32 and 0 <= y < 32:
            self.p[(x, y)] = c

    def line(self, x0, y0, x1, y1, c='k'):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.set(x0, y0, c)
            if x0 == x1 and y0 == y1:
                break
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def rect(self, x, y, w, h, c='k', fill=None):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                edge = yy in (y, y + h - 1) or xx in (x, x + w - 1)
                if edge:
                    self.set(xx, yy, c)
                elif fill:
                    self.set(xx, yy, fill)

    def ellipse(self, cx, cy, rx, ry, c='k', fill=None):
        for yy in range(cy - ry, cy + ry + 1):
            for xx in range(cx - rx, cx + rx + 1):
                d = ((xx - cx) / (rx + 0.5)) ** 2 + ((yy - cy) / (ry + 0.5)) ** 2
                if d <= 1:
                    inner = ((xx - cx) / (rx - 0.5)) ** 2 + ((yy - cy) / (ry - 0.5)) ** 2 if rx > 1 and ry > 1 else 2
                    if inner > 1:
                        self.set(xx, yy, c)
                    elif fill:
                        self.set(xx, yy, fill)

    def dashed_rect(self, x, y, w, h):
        for k, (xx, yy) in enumerate([(xx, y) for xx in range(x, x + w)] + [(x + w - 1, yy) for yy in range(y, y + h)] +
                                     [(xx, y + h - 1) for xx in range(x + w - 1, x - 1, -1)] +
                                     [(x, yy) for yy in range(y + h - 1, y - 1, -1)]):
            self.set(xx, yy, 'k' if (k // 2) % 2 == 0 else 'w')

    def outline(self):
        # Black strokes get a white rim so that they show on dark ground too.
        for (x, y), c in list(self.p.items()):
            if c in ('k', 'g'):
                for dx in (-1, 0, 1):
                    for dy in (-1, 0, 1):
                        if (x + dx, y + dy) not in self.p:
                            self.set(x + dx, y + dy, 'w')

    def svg(self, ox, oy):
        # One path per colour, a horizontal run of pixels per sub-path.
        runs = {}
        for y in range(32):
            x = 0
            while x < 32:
                c = self.p.get((x, y))
                if c is None:
                    x += 1
                    continue
                run = 1
                while x + run < 32 and self.p.get((x + run, y)) == c:
                    run += 1
                runs.setdefault(c, []).append(f'M{ox + x} {oy + y}h{run}v1h-{run}z')
                x += run
        return ''.join(f'<path fill="{COLOURS[c]}" d="{"".join(d)}"/>' for c, d in sorted(runs.items()))


def crosshair(px, cx=8, cy=8, arm=6):
    # Arms invert the screen; the centre stays clear and marks the hot spot.
    for d in range(2, arm + 1):
        for x, y in ((cx - d, cy), (cx + d, cy), (cx, cy - d), (cx, cy + d)):
            px.set(x, y, 'i')
    px.set(cx, cy, 'm')


def arrow(px, x0, y0, x1, y1, head=3):
    px.line(x0, y0, x1, y1)
    import math
    a = math.atan2(y1 - y0, x1 - x0)
    for s in (-1, 1):
        b = a + math.pi + s * math.pi / 4
        px.line(x1, y1, x1 + round(head * math.cos(b)), y1 + round(head * math.sin(b)))


def badge_plus(px, x=26, y=26):
    px.line(x - 3, y, x + 3, y)
    px.line(x, y - 3, x, y + 3)


def badge_minus(px, x=26, y=26):
    px.line(x - 3, y, x + 3, y)


def tool_cursor(badge):
    px = Pix()
    badge(px)
    px.outline()
    crosshair(px)
    return px


def pointer_cursor(badge, with_pointer=True):
    px = Pix()
    if with_pointer:
        pts = [(0, 0), (0, 14), (4, 11), (7, 17), (9, 16), (6, 10), (11, 10)]
        for a, b in zip(pts, pts[1:] + pts[:1]):
            px.line(*a, *b)
        for y in range(1, 14):
            for x in range(1, 10):
                if (x, y) not in px.p and x <= y * 0.8 and not (y > 10 and x > 5):
                    px.set(x, y, 'w')
    badge(px)
    px.outline()
    px.set(0, 0, 'g')
    return px


def centred_cursor(draw):
    px = Pix()
    draw(px)
    px.outline()
    px.set(15, 15, 'c' if px.p.get((15, 15)) == 'i' else ('g' if px.p.get((15, 15)) == 'k' else 'm'))
    return px


def pipette_cursor():
    px = Pix()
    px.line(1, 30, 12, 19)
    px.line(2, 30, 13, 19)
    for i in range(5):
        px.line(11 + i, 15 + i, 15 + i, 11 + i)
    px.rect(17, 4, 10, 10, fill='k')
    px.outline()
    px.set(0, 31, 'w')
    px.set(1, 31, 'g')
    return px


def hand_cursor():
    px = Pix()
    px.rect(10, 14, 14, 12, fill='w')
    for i, h in enumerate((8, 11, 11, 9)):
        px.rect(10 + i * 3, 14 - h, 4, h + 1, fill='w')
    px.rect(5, 16, 6, 4, fill='w')
    px.outline()
    px.set(16, 16, 'm')
    return px


def resize_cursor(dx, dy):
    def draw(px):
        arrow(px, 15 - dx * 8, 15 - dy * 8, 15 + dx * 8, 15 + dy * 8, 4)
        arrow(px, 15 + dx * 8, 15 + dy * 8, 15 - dx * 8, 15 - dy * 8, 4)
    return centred_cursor(draw)


def move_cross(px, size=9):
    arrow(px, 15, 15, 15, 15 - size)
    arrow(px, 15, 15, 15, 15 + size)
    arrow(px, 15, 15, 15 - size, 15)
    arrow(px, 15, 15, 15 + size, 15)


def selection_badge(shape, mode):
    def draw(px):
        if shape == 'rect':
            px.dashed_rect(14, 14, 10, 8)
        elif shape == 'oval':
            px.ellipse(19, 18, 5, 4)
        else:
            px.line(14, 22, 17, 13)
            px.line(17, 13, 24, 17)
            px.line(24, 17, 20, 23)
            px.line(20, 23, 14, 22)
        if mode == 'add':
            badge_plus(px, 27, 27)
        elif mode == 'sub':
            badge_minus(px, 27, 27)
    return tool_cursor(draw)


def make_cursors():
    c = {}
    c[1] = tool_cursor(lambda p: [p.set(x, y, 'k') for x in range(20, 24) for y in range(20, 24)])     # pen
    c[2] = tool_cursor(lambda p: p.ellipse(22, 22, 3, 3, fill='k'))                                  # round tip
    c[3] = tool_cursor(lambda p: p.line(14, 28, 28, 14))                                             # line
    c[4] = tool_cursor(lambda p: p.rect(15, 17, 12, 9))                                              # rectangle
    c[5] = tool_cursor(lambda p: p.ellipse(21, 21, 6, 4))                                            # oval
    c[6] = tool_cursor(lambda p: [p.line(14, 27, 18, 15), p.line(18, 15, 28, 20), p.line(28, 20, 14, 27)])  # polygon
    c[7] = tool_cursor(lambda p: [p.line(15, 28, 20, 18), p.line(20, 18, 28, 26)])                   # curve
    c[8] = tool_cursor(lambda p: [p.set(x, y, 'k') for x, y in ((17, 17), (21, 15), (24, 19), (19, 22), (26, 24), (22, 26), (16, 25))])  # spray
    c[9] = tool_cursor(lambda p: p.dashed_rect(14, 14, 14, 12))                                      # rectangular pick-up
    c[10] = tool_cursor(lambda p: p.rect(15, 15, 12, 12, fill='k'))                                  # filled shape
    c[11] = tool_cursor(lambda p: p.ellipse(21, 21, 6, 5, fill='k'))                                 # filled oval
    c[12] = tool_cursor(lambda p: [p.line(14, 26, 20, 20), p.rect(19, 14, 9, 9, fill='w')])          # stamp
    c[13] = tool_cursor(lambda p: [arrow(p, 21, 21, 14, 21), arrow(p, 21, 21, 28, 21)])             # bend horizontally
    c[14] = tool_cursor(lambda p: [arrow(p, 21, 21, 21, 14), arrow(p, 21, 21, 21, 28)])             # bend vertically
    c[15] = centred_cursor(lambda p: [p.ellipse(15, 15, 9, 9), p.rect(22, 3, 5, 5, fill='k')])      # rotate
    c[16] = tool_cursor(lambda p: [p.line(14, 20, 18, 14), p.line(18, 14, 27, 17), p.line(27, 17, 22, 27),
                                   p.line(22, 27, 14, 20)])                                          # polygon pick-up
    c[17] = tool_cursor(lambda p: p.rect(16, 16, 10, 10, fill='i'))                                  # inverted block
    c[18] = tool_cursor(lambda p: [p.line(14, 14, 28, 28), p.line(28, 14, 14, 28)])                  # cross
    c[19] = tool_cursor(lambda p: [p.line(14, 26, 26, 26), p.line(14, 26, 26, 16)])                  # angled line
    c[20] = tool_cursor(lambda p: p.ellipse(21, 21, 5, 5, 'i'))                                     # inverted ring
    c[21] = tool_cursor(lambda p: [p.rect(15, 18, 12, 9, fill='w'), p.line(21, 18, 21, 14), p.line(18, 14, 24, 14)])  # fill bucket
    c[22] = tool_cursor(lambda p: [p.rect(15, 15, 6, 6, fill='k'), p.rect(21, 21, 6, 6, fill='k')])  # pattern
    c[23] = tool_cursor(lambda p: [p.line(14, 28, 24, 18), p.line(24, 14, 24, 20), p.line(21, 17, 27, 17)])  # magic wand
    c[24] = centred_cursor(move_cross)                                                               # move layer
    c[25] = pointer_cursor(lambda p: p.rect(16, 16, 9, 9, fill='w'))                                 # pick a palette slot
    c[26] = centred_cursor(lambda p: [arrow(p, 15, 15, 6, 6), arrow(p, 15, 15, 24, 24), p.line(15, 15, 24, 6)])  # free corner
    c[27] = tool_cursor(lambda p: [p.rect(15, 15, 12, 12), p.line(15, 21, 26, 21), p.line(21, 15, 21, 26)])  # grid
    c[28] = pipette_cursor()                                                                         # pick a colour
    c[29] = pointer_cursor(lambda p: [p.rect(14, 18, 8, 8, fill='w'), p.rect(18, 14, 8, 8, fill='k')])  # drag colours
    c[30] = tool_cursor(lambda p: [p.rect(15, 14, 12, 14), p.line(15, 18, 26, 18)])                  # crop / text box
    c[31] = tool_cursor(lambda p: [p.dashed_rect(14, 14, 14, 14), p.rect(18, 18, 6, 6, fill='k')])   # paint selection
    c[32] = tool_cursor(lambda p: p.ellipse(21, 21, 7, 7))                                           # circle
    c[33] = tool_cursor(lambda p: [p.line(14, 21, 28, 21), p.line(21, 14, 21, 28)])                  # plus
    c[34] = hand_cursor()                                                                            # grab
    c[35] = pointer_cursor(lambda p: [p.rect(15, 15, 12, 12, fill='w'), badge_plus(p, 21, 21)])       # quick action waits
    c[36] = tool_cursor(lambda p: [p.ellipse(20, 20, 5, 5), p.line(24, 24, 28, 28)])                 # magnify
    for i, shape in enumerate(('rect', 'oval', 'poly')):
        for j, mode in enumerate(('reset', 'add', 'sub')):
            c[37 + i * 3 + j] = selection_badge(shape, mode)
    c[46] = tool_cursor(lambda p: [p.line(14, 20, 28, 20), p.line(14, 23, 28, 23)])                  # double line
    c[47] = tool_cursor(lambda p: [p.rect(14, 14, 7, 7, fill='w'), p.rect(21, 21, 7, 7, fill='k')])  # swap
    c[48] = tool_cursor(lambda p: p.line(21, 14, 21, 28))                                            # vertical
    c[49] = resize_cursor(0, 1)                                                                      # resize up/down
    c[50] = resize_cursor(1, 0)                                                                      # resize left/right
    c[51] = resize_cursor(1, -1)                                                                     # resize / diagonal
    c[52] = resize_cursor(1, 1)                                                                      # resize \ diagonal
    c[53] = centred_cursor(lambda p: [move_cross(p, 8), p.rect(13, 13, 5, 5, fill='w')])             # move object
    c[54] = centred_cursor(lambda p: [p.line(6, 11, 24, 11), p.line(6, 19, 24, 19), arrow(p, 15, 11, 22, 11),
                                      arrow(p, 15, 19, 8, 19)])                                      # skew
    c[55] = pointer_cursor(lambda p: [p.rect(16, 16, 10, 8, fill='w'), p.line(21, 24, 21, 28), badge_plus(p, 27, 14)])  # stamp copy
    c[56] = pointer_cursor(lambda p: [p.rect(16, 16, 10, 8, fill='k'), p.line(21, 24, 21, 28)])      # stamp
    c[57] = centred_cursor(lambda p: [p.ellipse(15, 15, 5, 5), p.line(15, 6, 15, 24), p.line(6, 15, 24, 15)])  # reference point
    c[58] = pointer_cursor(lambda p: [p.dashed_rect(14, 14, 14, 12), move_cross_small(p)])           # move selection
    c[59] = tool_cursor(lambda p: [p.rect(14, 14, 10, 10, fill='w'), p.rect(17, 17, 10, 10, fill='w'),
                                   p.rect(20, 20, 10, 10, fill='k')])                                # stamp on many frames
    return c


def move_cross_small(px):
    arrow(px, 21, 20, 21, 16, 2)
    arrow(px, 21, 20, 21, 24, 2)
    arrow(px, 21, 20, 17, 20, 2)
    arrow(px, 21, 20, 25, 20, 2)


def write_cursor_sheet(name, columns=8):
    cursors = make_cursors()
    count = 59
    rows = (count + columns - 1) // columns
    body = []
    for n in range(1, count + 1):
        k = n - 1
        body.append(f'<g id="cell{k}">' + cursors[n].svg((k % columns) * 32, (k // columns) * 32) + '</g>')
    width, height = columns * 32, rows * 32
    svg = (f'<?xml version="1.0" encoding="UTF-8"?>\n'
           f'<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" '
           f'width="{width}" height="{height}" viewBox="0 0 {width} {height}">\n' + '\n'.join(body) + '\n</svg>\n')
    with open(os.path.join(OUT, name), 'w') as f:
        f.write(svg)


if __name__ == '__main__':
    os.makedirs(OUT, exist_ok=True)
    write_icon_sheet('icons.multi-32x32.svg', 32, MULTI32, True)
    write_icon_sheet('icons.multi-20x20.svg', 20, MULTI20, True)
    write_icon_sheet('icons.single-16x16.svg', 16, SINGLE16, False)
    write_icon_sheet('icons.multi-16x16.svg', 16, MULTI16, True)
    write_icon_sheet('icons.single-13x13.svg', 13, SINGLE13, False)
    write_cursor_sheet('cursors.32x32.svg')

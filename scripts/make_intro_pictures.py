#!/usr/bin/env python3
"""Writes the pictures of the splash window and the about box (data/intro/*.png).

All are 8-bit indexed PNG files, drawn with a small 5 x 7 pixel font:
- splash.logo.png (480 x 86): the logo the splash window reveals; it holds no magenta
  (0xFF00FF), the splash window's transparent colour;
- about.background.png (840 x 512): the about box; 0xC1C1C1 is its transparent colour, the
  credits scroll in the window at (256, 230) of the size of the screen alpha picture;
- about.screenalpha.png (320 x 240): grey values giving the credits' opacity in that window;
- about.scrolltext.png (320 x n): the credits, index 0 is the background (never drawn).

Run it after changing a picture: python3 scripts/make_intro_pictures.py
"""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'data', 'intro')

FONT = {
    'A': ['01110', '10001', '10001', '11111', '10001', '10001', '10001'],
    'B': ['11110', '10001', '10001', '11110', '10001', '10001', '11110'],
    'C': ['01110', '10001', '10000', '10000', '10000', '10001', '01110'],
    'D': ['11110', '10001', '10001', '10001', '10001', '10001', '11110'],
    'E': ['11111', '10000', '10000', '11110', '10000', '10000', '11111'],
    'F': ['11111', '10000', '10000', '11110', '10000', '10000', '10000'],
    'G': ['01110', '10001', '10000', '10111', '10001', '10001', '01111'],
    'H': ['10001', '10001', '10001', '11111', '10001', '10001', '10001'],
    'I': ['01110', '00100', '00100', '00100', '00100', '00100', '01110'],
    'J': ['00111', '00010', '00010', '00010', '00010', '10010', '01100'],
    'K': ['10001', '10010', '10100', '11000', '10100', '10010', '10001'],
    'L': ['10000', '10000', '10000', '10000', '10000', '10000', '11111'],
    'M': ['10001', '11011', '10101', '10101', '10001', '10001', '10001'],
    'N': ['10001', '10001', '11001', '10101', '10011', '10001', '10001'],
    'O': ['01110', '10001', '10001', '10001', '10001', '10001', '01110'],
    'P': ['11110', '10001', '10001', '11110', '10000', '10000', '10000'],
    'Q': ['01110', '10001', '10001', '10001', '10101', '10010', '01101'],
    'R': ['11110', '10001', '10001', '11110', '10100', '10010', '10001'],
    'S': ['01111', '10000', '10000', '01110', '00001', '00001', '11110'],
    'T': ['11111', '00100', '00100', '00100', '00100', '00100', '00100'],
    'U': ['10001', '10001', '10001', '10001', '10001', '10001', '01110'],
    'V': ['10001', '10001', '10001', '10001', '10001', '01010', '00100'],
    'W': ['10001', '10001', '10001', '10101', '10101', '10101', '01010'],
    'X': ['10001', '10001', '01010', '00100', '01010', '10001', '10001'],
    'Y': ['10001', '10001', '01010', '00100', '00100', '00100', '00100'],
    'Z': ['11111', '00001', '00010', '00100', '01000', '10000', '11111'],
    '0': ['01110', '10001', '10011', '10101', '11001', '10001', '01110'],
    '1': ['00100', '01100', '00100', '00100', '00100', '00100', '01110'],
    '2': ['01110', '10001', '00001', '00010', '00100', '01000', '11111'],
    '3': ['11111', '00010', '00100', '00010', '00001', '10001', '01110'],
    '4': ['00010', '00110', '01010', '10010', '11111', '00010', '00010'],
    '5': ['11111', '10000', '11110', '00001', '00001', '10001', '01110'],
    '6': ['00110', '01000', '10000', '11110', '10001', '10001', '01110'],
    '7': ['11111', '00001', '00010', '00100', '01000', '01000', '01000'],
    '8': ['01110', '10001', '10001', '01110', '10001', '10001', '01110'],
    '9': ['01110', '10001', '10001', '01111', '00001', '00010', '01100'],
    ' ': ['00000'] * 7,
    '-': ['00000', '00000', '00000', '11111', '00000', '00000', '00000'],
    '.': ['00000', '00000', '00000', '00000', '00000', '01100', '01100'],
    ',': ['00000', '00000', '00000', '00000', '01100', '00100', '01000'],
    ':': ['00000', '01100', '01100', '00000', '01100', '01100', '00000'],
    '/': ['00000', '00001', '00010', '00100', '01000', '10000', '00000'],
    '(': ['00010', '00100', '01000', '01000', '01000', '00100', '00010'],
    ')': ['01000', '00100', '00010', '00010', '00010', '00100', '01000'],
    '+': ['00000', '00100', '00100', '11111', '00100', '00100', '00000'],
    '&': ['01100', '10010', '10100', '01000', '10101', '10010', '01101'],
}


class Picture:
    def __init__(self, width, height, index=0):
        self.width = width
        self.height = height
        self.pixels = [bytearray([index]) * width for _ in range(height)]
        self.palette = [(0, 0, 0)] * 256

    def fill(self, x, y, w, h, index):
        for row in range(max(0, y), min(self.height, y + h)):
            for col in range(max(0, x), min(self.width, x + w)):
                self.pixels[row][col] = index

    def text_width(self, text, scale):
        return len(text) * 6 * scale - scale

    def text(self, x, y, text, scale, index_of_row):
        for n, char in enumerate(text.upper()):
            glyph = FONT[char]
            for gy, bits in enumerate(glyph):
                for gx, bit in enumerate(bits):
                    if bit == '1':
                        self.fill(x + (n * 6 + gx) * scale, y + gy * scale, scale, scale, index_of_row(gy))

    def centred_text(self, y, text, scale, index_of_row):
        self.text((self.width - self.text_width(text, scale)) // 2, y, text, scale, index_of_row)

    def save(self, name):
        def chunk(kind, data):
            body = kind + data
            return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

        raw = b''.join(b'\x00' + bytes(row) for row in self.pixels)
        png = b'\x89PNG\r\n\x1a\n'
        png += chunk(b'IHDR', struct.pack('>IIBBBBB', self.width, self.height, 8, 3, 0, 0, 0))
        png += chunk(b'PLTE', b''.join(bytes(c) for c in self.palette))
        png += chunk(b'IDAT', zlib.compress(raw, 9))
        png += chunk(b'IEND', b'')
        with open(os.path.join(OUT, name), 'wb') as f:
            f.write(png)


def ramp(first, last, steps):
    return [tuple(first[c] + (last[c] - first[c]) * i // max(1, steps - 1) for c in range(3)) for i in range(steps)]


def logo():
    pic = Picture(480, 86)
    # 0..15 background ramp, 16..22 letter rows, 23 shadow, 24..39 colour bar.
    pic.palette[0:16] = ramp((8, 10, 22), (28, 34, 62), 16)
    pic.palette[16:23] = ramp((255, 214, 90), (232, 96, 44), 7)
    pic.palette[23] = (4, 4, 10)
    bar = [(230, 60, 60), (240, 140, 40), (240, 210, 60), (90, 200, 80), (60, 170, 220), (80, 100, 230),
           (150, 80, 210), (220, 90, 170)]
    pic.palette[24:24 + len(bar)] = bar
    for y in range(86):
        pic.fill(0, y, 480, 1, y * 16 // 86)
    name = 'KARVELLO'
    scale = 7
    x = (480 - pic.text_width(name, scale)) // 2
    pic.text(x + 3, 8 + 3, name, scale, lambda gy: 23)
    pic.text(x, 8, name, scale, lambda gy: 16 + gy)
    for i, _ in enumerate(bar):
        pic.fill(40 + i * 50, 72, 50, 6, 24 + i)
    return pic


def about_background():
    pic = Picture(840, 512, 1)
    pic.palette[0] = (0xC1, 0xC1, 0xC1)  # the about box's transparent colour
    pic.palette[1:17] = ramp((18, 22, 44), (40, 48, 88), 16)
    pic.palette[17:24] = ramp((255, 214, 90), (232, 96, 44), 7)
    pic.palette[24] = (6, 6, 12)
    pic.palette[25] = (120, 130, 170)
    pic.palette[26] = (200, 205, 225)
    for y in range(512):
        pic.fill(0, y, 840, 1, 1 + y * 16 // 512)
    # Rounded corners in the transparent colour.
    radius = 24
    for y in range(radius):
        for x in range(radius):
            if (radius - x - 0.5) ** 2 + (radius - y - 0.5) ** 2 > radius * radius:
                for px, py in ((x, y), (839 - x, y), (x, 511 - y), (839 - x, 511 - y)):
                    pic.pixels[py][px] = 0
    pic.centred_text(40, 'KARVELLO', 12, lambda gy: 24)
    pic.centred_text(36, 'KARVELLO', 12, lambda gy: 17 + gy)
    pic.centred_text(140, 'PIXEL GRAPHICS AND ANIMATION', 3, lambda gy: 26)
    # The frame around the credits window (256, 230, 320 x 240).
    pic.fill(250, 224, 332, 252, 25)
    pic.fill(254, 228, 324, 244, 24)
    pic.text(630, 488, 'VERSION', 2, lambda gy: 26)
    return pic


def screen_alpha():
    pic = Picture(320, 240)
    pic.palette = [(i, i, i) for i in range(256)]
    fade = 48
    for y in range(240):
        edge = min(y, 239 - y)
        pic.fill(0, y, 320, 1, 255 if edge >= fade else edge * 255 // fade)
    return pic


CREDITS = [
    ('KARVELLO 8', 3), ('', 1), ('PIXEL GRAPHICS', 2), ('AND ANIMATION', 2), ('', 2),
    ('BUILT ON', 2), ('', 1),
    ('QT 6', 2), ('USER INTERFACE AND PLATFORM', 1), ('', 1),
    ('ZLIB', 2), ('DEFLATE AND INFLATE', 1), ('', 1),
    ('LIBJPEG-TURBO', 2), ('JPEG FILES AND COLOUR QUANTISATION', 1), ('', 1),
    ('LIBPNG', 2), ('PNG FILES', 1), ('', 1),
    ('LIBZIP', 2), ('PROJECT ARCHIVES', 1), ('', 1),
    ('PCRE2', 2), ('REGULAR EXPRESSIONS', 1), ('', 2),
    ('THANK YOU FOR', 2), ('DRAWING WITH US', 2),
]


def scroll_text():
    line_gap = 6
    height = 240 + sum(7 * scale + line_gap for _, scale in CREDITS) + 120
    pic = Picture(320, height)
    pic.palette[1:8] = ramp((255, 230, 140), (240, 120, 60), 7)
    pic.palette[8] = (210, 215, 235)
    y = 240
    for text, scale in CREDITS:
        if text:
            pic.centred_text(y, text, scale, (lambda gy: 1 + gy) if scale > 1 else (lambda gy: 8))
        y += 7 * scale + line_gap
    return pic


def main():
    os.makedirs(OUT, exist_ok=True)
    logo().save('splash.logo.png')
    about_background().save('about.background.png')
    screen_alpha().save('about.screenalpha.png')
    scroll_text().save('about.scrolltext.png')


if __name__ == '__main__':
    main()

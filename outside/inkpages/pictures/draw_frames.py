#!/usr/bin/env python3
# Draws the wizard's illustration frames as 8-bit bitmaps with a 16-colour
# table: the printer's cover opening (31900-31902), the old cartridge coming
# out (31910-31912) and the new one going in (31600-31601).
#   outside/inkpages/pictures/draw_frames.py   (writes the .bmp files beside it)
import os
import struct

W, H = 120, 90
PALETTE = [
    (255, 255, 255),  # 0 background
    (0, 0, 0),        # 1 outline
    (192, 192, 192),  # 2 printer body
    (128, 128, 128),  # 3 shadow
    (64, 64, 64),     # 4 slot
    (0, 160, 224),    # 5 cyan ink
    (224, 0, 144),    # 6 magenta ink
    (240, 208, 0),    # 7 yellow ink
    (32, 32, 32),     # 8 black ink
    (0, 128, 0),      # 9 arrow
    (255, 255, 224),  # 10 paper
    (160, 160, 200),  # 11 cover
    (200, 0, 0),      # 12 red mark
    (96, 96, 160),    # 13 holder
    (224, 224, 224),  # 14 light
    (255, 255, 255),  # 15
]


def canvas():
    return [[0] * W for _ in range(H)]


def rect(px, x0, y0, x1, y1, colour, outline=1):
    for y in range(max(0, y0), min(H, y1)):
        for x in range(max(0, x0), min(W, x1)):
            edge = y in (y0, y1 - 1) or x in (x0, x1 - 1)
            px[y][x] = outline if (edge and outline is not None) else colour


def arrow_down(px, x, y0, y1):
    for y in range(y0, y1):
        for dx in range(-1, 2):
            px[y][x + dx] = 9
    for i in range(6):
        for dx in range(-i, i + 1):
            if 0 <= y1 + 5 - i < H:
                px[y1 + 5 - i][x + dx] = 9


def arrow_up(px, x, y0, y1):
    for y in range(y0, y1):
        for dx in range(-1, 2):
            px[y][x + dx] = 9
    for i in range(6):
        for dx in range(-i, i + 1):
            px[y0 - 5 + i][x + dx] = 9


def printer(px, cover_lift):
    rect(px, 10, 40, 110, 80, 2)            # body
    rect(px, 14, 74, 106, 78, 3, None)      # base shadow
    rect(px, 30, 30, 90, 41, 10)            # paper in the tray
    rect(px, 20, 60, 100, 64, 4, None)      # paper exit slot
    rect(px, 92, 48, 104, 54, 12)           # button
    top = 40 - cover_lift
    rect(px, 12, top - 6, 108, top, 11)     # cover


def holder(px, x, with_cartridges=(5, 6, 7, 8), lifted=None, lift=0):
    rect(px, x, 44, x + 40, 58, 13)
    for i, colour in enumerate(with_cartridges):
        if colour is None:
            continue
        dy = -lift if lifted == i else 0
        rect(px, x + 3 + i * 9, 36 + dy, x + 10 + i * 9, 56 + dy, colour)


def save(name, px):
    row_size = (W + 3) // 4 * 4
    rows = b"".join(bytes(px[y]) + b"\0" * (row_size - W) for y in range(H - 1, -1, -1))
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 8, 0, len(rows), 2835, 2835, len(PALETTE), 0)
    offset = 14 + len(header) + len(table)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), name), "wb") as out:
        out.write(file_header + header + table + rows)


# Page 3: the cover opens.
for frame, lift in enumerate((0, 10, 20)):
    px = canvas()
    printer(px, lift)
    if lift:
        arrow_up(px, 60, 8, 18 - lift // 2 + 10)
    save("cover%d.bmp" % (frame + 1), px)

# Page 4: the holder moves to the middle and the black cartridge comes out.
for frame, (x, lift) in enumerate(((14, 0), (40, 0), (40, 16))):
    px = canvas()
    printer(px, 24)
    rect(px, 12, 10, 108, 16, 11)  # the open cover above
    holder(px, x, lifted=3, lift=lift)
    if lift:
        arrow_up(px, x + 34, 6, 16)
    save("remove%d.bmp" % (frame + 1), px)

# Page 5: the new cartridge goes in.
for frame, lift in enumerate((18, 0)):
    px = canvas()
    printer(px, 24)
    rect(px, 12, 10, 108, 16, 11)
    holder(px, 40, lifted=3, lift=lift)
    if lift:
        arrow_down(px, 74, 6, 14)
    save("insert%d.bmp" % (frame + 1), px)

#!/usr/bin/python3
# Makes the image fixtures of ImageDecodeTest and, for each, the pixels an outside decoder gives
# after the engine's loading rules: blue, green, red, alpha per pixel; a filler alpha of 255 for
# formats without alpha; every pixel with alpha 0 reads 0x00808080; the has-alpha byte.
#
# usage: ImageFixtures.py OUTDIR
# Writes OUTDIR/NAME.EXT and OUTDIR/NAME.ref (i32 width, i32 height, u8 has-alpha, pixels) and
# OUTDIR/manifest (one "NAME.EXT" per line). Uses Pillow, djpeg, cwebp and dwebp.
import os
import random
import struct
import subprocess
import sys
import warnings
import zlib

from PIL import Image

OUT = sys.argv[1]
warnings.simplefilter("ignore")
rnd = random.Random(20261212)
manifest = []


def path(name):
    return os.path.join(OUT, name)


def write_ref(name, width, height, has_alpha, pixels):
    """pixels: list of (r, g, b, a)."""
    data = bytearray()
    for r, g, b, a in pixels:
        data += bytes([0x80, 0x80, 0x80, 0]) if a == 0 else bytes([b, g, r, a])
    base = name.rsplit(".", 1)[0]
    with open(path(base + ".ref"), "wb") as f:
        f.write(struct.pack("<iiB", width, height, has_alpha) + bytes(data))
    manifest.append(name)


# ---------------------------------------------------------------- PNG
def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def pack_row(samples, depth):
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    out = bytearray()
    per = 8 // depth
    for i in range(0, len(samples), per):
        byte = 0
        for k in range(per):
            v = samples[i + k] if i + k < len(samples) else 0
            byte |= v << (8 - depth * (k + 1))
        out.append(byte)
    return bytes(out)


def png_write(name, width, height, ctype, depth, interlace, pixels, palette=None, trns=None,
              gamma=None):
    """pixels[y][x] = tuple of samples."""
    raw = bytearray()
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        xs = range(x0, width, dx)
        if not len(xs):
            continue
        for y in range(y0, height, dy):
            samples = [s for x in xs for s in pixels[y][x]]
            raw += b"\0" + pack_row(samples, depth)
    data = b"\x89PNG\r\n\x1a\n"
    data += png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, ctype, 0, 0, interlace))
    if gamma is not None:
        data += png_chunk(b"gAMA", struct.pack(">I", gamma))
    if palette is not None:
        data += png_chunk(b"PLTE", bytes(c for rgb in palette for c in rgb))
    if trns is not None:
        data += png_chunk(b"tRNS", trns)
    data += png_chunk(b"IDAT", zlib.compress(bytes(raw)))
    data += png_chunk(b"IEND", b"")
    with open(path(name), "wb") as f:
        f.write(data)


def png_case(ctype, depth, interlace, with_trns, gamma=None):
    width, height = rnd.choice([(1, 1), (13, 7), (33, 17)])
    maxv = (1 << depth) - 1
    n = CHANNELS[ctype]
    palette = None
    if ctype == 3:
        palette = [tuple(rnd.randrange(256) for _ in range(3)) for _ in range(1 << depth)]
    pixels = [[tuple(rnd.randrange(maxv + 1) for _ in range(n)) for _ in range(width)]
              for _ in range(height)]
    trns = None
    key = None
    if with_trns:
        if ctype == 3:
            alphas = [rnd.choice([0, 255, rnd.randrange(256)]) for _ in range(max(1, (1 << depth) // 2))]
            trns = bytes(alphas)
        else:
            key = pixels[0][0]
            pixels[height - 1][width - 1] = key
            trns = b"".join(struct.pack(">H", v) for v in key)
    name = "png_c%d_d%d_i%d_t%d%s.png" % (ctype, depth, interlace, 1 if with_trns else 0,
                                           "_g" if gamma else "")
    png_write(name, width, height, ctype, depth, interlace, pixels, palette, trns, gamma)

    im = Image.open(path(name))
    im.load()
    if im.mode in ("I", "I;16", "I;16B"):
        colours = [(v >> 8,) * 3 for v in im.getdata()]
    else:
        colours = list(im.convert("RGB").getdata())
    if ctype in (4, 6):
        alphas = list(im.getchannel("A").getdata())
    elif with_trns and ctype == 3:
        alphas = [trns[s[0]] if s[0] < len(trns) else 255 for row in pixels for s in row]
    elif with_trns:
        alphas = [0 if s == key else 255 for row in pixels for s in row]
    else:
        alphas = [255] * (width * height)
    if gamma is not None:
        exponent = 45455 * 0.00001  # 1 / (file gamma 1.0 x screen gamma 2.2), as libpng rounds it
        table = [int((255 * (v / 255.0) ** exponent) + 0.5) for v in range(256)]
        colours = [tuple(table[c] for c in rgb) for rgb in colours]
    write_ref(name, width, height, 1 if ctype in (4, 6) else 0,
              [rgb + (a,) for rgb, a in zip(colours, alphas)])


DEPTHS = {0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [1, 2, 4, 8], 4: [8, 16], 6: [8, 16]}
for ctype, depths in DEPTHS.items():
    for depth in depths:
        for interlace in (0, 1):
            for with_trns in ((False, True) if ctype in (0, 2, 3) else (False,)):
                png_case(ctype, depth, interlace, with_trns)
png_case(2, 8, 0, False, gamma=100000)


# ---------------------------------------------------------------- BMP
def bmp_case(bits, width, height, colours_used=0):
    if bits <= 8:
        count = colours_used or (1 << bits)
        palette = [tuple(rnd.randrange(256) for _ in range(3)) for _ in range(count)]
        indices = [[rnd.randrange(count) for _ in range(width)] for _ in range(height)]
    row_bytes = (width * bits + 31) // 32 * 4
    rows = []
    for y in range(height):
        row = bytearray()
        if bits <= 8:
            samples = indices[y]
            row += pack_row(samples, bits)
        elif bits == 24:
            row += bytes(rnd.randrange(256) for _ in range(width * 3))
        else:
            for x in range(width):
                a = rnd.choice([0, 255, rnd.randrange(256)])
                row += bytes([rnd.randrange(256), rnd.randrange(256), rnd.randrange(256), a])
        row += b"\0" * (row_bytes - len(row))
        rows.append(bytes(row))
    pal = b"".join(bytes([b, g, r, 0]) for r, g, b in palette) if bits <= 8 else b""
    offset = 54 + len(pal)
    data = b"BM" + struct.pack("<IHHI", offset + row_bytes * height, 0, 0, offset)
    data += struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, row_bytes * height, 2835,
                        2835, colours_used, 0)
    data += pal + b"".join(reversed(rows))
    name = "bmp_%d_%dx%d.bmp" % (bits, width, height)
    with open(path(name), "wb") as f:
        f.write(data)
    im = Image.open(path(name))
    colours = list(im.convert("RGB").getdata())
    if bits == 32:
        alphas = [rows[y][x * 4 + 3] for y in range(height) for x in range(width)]
    else:
        alphas = [255] * (width * height)
    write_ref(name, width, height, 1 if bits == 32 else 0,
              [rgb + (a,) for rgb, a in zip(colours, alphas)])


for bits in (1, 4, 8, 24, 32):
    bmp_case(bits, 1, 1)
    bmp_case(bits, 3, 5)
    bmp_case(bits, 37, 9)
bmp_case(8, 11, 4, colours_used=40)


# ---------------------------------------------------------------- JPEG
def read_pnm(data):
    # P5 / P6 / P7 with maxval 255
    fields = []
    pos = 0
    magic = data[:2]
    if magic == b"P7":
        header_end = data.index(b"ENDHDR\n") + 7
        head = dict(line.split(b" ", 1) for line in data[3:header_end - 7].split(b"\n") if b" " in line)
        w, h, depth = int(head[b"WIDTH"]), int(head[b"HEIGHT"]), int(head[b"DEPTH"])
        return w, h, depth, data[header_end:]
    pos = 2
    while len(fields) < 3:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(int(data[start:pos]))
    pos += 1
    w, h = fields[0], fields[1]
    return w, h, (1 if magic == b"P5" else 3), data[pos:]


def noise_image(mode, width, height):
    im = Image.new(mode, (width, height))
    bands = len(mode)
    # smooth gradients with noise so the codecs do real work
    px = []
    for y in range(height):
        for x in range(width):
            v = tuple((x * 7 + y * 3 + c * 50 + rnd.randrange(40)) % 256 for c in range(bands))
            px.append(v if bands > 1 else v[0])
    im.putdata(px)
    return im


def jpeg_case(name, im, **options):
    im.save(path(name), "JPEG", **options)
    jpeg_ref(name)


def jpeg_ref(name):
    # djpeg ends with status 2 after a warning (a truncated file): its picture still counts.
    run = subprocess.run(["djpeg", "-pnm", path(name)], capture_output=True)
    if run.returncode not in (0, 2):
        raise RuntimeError("djpeg failed on " + name)
    data = run.stdout
    w, h, depth, pix = read_pnm(data)
    if depth == 1:
        pixels = [(v, v, v, 255) for v in pix[:w * h]]
    else:
        pixels = [(pix[i], pix[i + 1], pix[i + 2], 255) for i in range(0, w * h * 3, 3)]
    write_ref(name, w, h, 0, pixels)


jpeg_case("jpeg_420.jpg", noise_image("RGB", 45, 31), quality=85)
jpeg_case("jpeg_444.jpg", noise_image("RGB", 16, 16), quality=95, subsampling=0)
jpeg_case("jpeg_grey.jpg", noise_image("L", 21, 13), quality=75)
jpeg_case("jpeg_progressive.jpg", noise_image("RGB", 64, 40), quality=80, progressive=True)
with open(path("jpeg_420.jpg"), "rb") as f:
    whole = f.read()
with open(path("jpeg_truncated.jpg"), "wb") as f:
    f.write(whole[:len(whole) * 2 // 3])
jpeg_ref("jpeg_truncated.jpg")


# ---------------------------------------------------------------- WebP
def webp_case(name, im, *cwebp_args):
    im.save(path(name + ".png"))
    subprocess.run(["cwebp", "-quiet", *cwebp_args, path(name + ".png"), "-o", path(name)],
                   check=True)
    data = subprocess.run(["dwebp", "-quiet", "-pam", path(name), "-o", "-"], check=True,
                          capture_output=True).stdout
    w, h, depth, pix = read_pnm(data)
    pixels = [tuple(pix[i:i + 4]) for i in range(0, w * h * 4, 4)]
    write_ref(name, w, h, 1, pixels)


rgba = noise_image("RGBA", 29, 19)
rgba.putpixel((0, 0), (10, 20, 30, 0))
webp_case("webp_lossy.webp", noise_image("RGB", 40, 24), "-q", "70")
webp_case("webp_lossy_alpha.webp", rgba, "-q", "70")
webp_case("webp_lossless.webp", rgba, "-lossless")


# ---------------------------------------------------------------- GIF
def lzw_encode(indices, code_size, clear_every=None, deferred=False):
    """Returns the code stream as bytes (LSB first). clear_every: emit a clear after that many
    codes; deferred: when the table is full keep coding at 12 bits without a clear."""
    clear = 1 << code_size
    end = clear + 1
    bits = []

    def emit(code, width):
        for i in range(width):
            bits.append((code >> i) & 1)

    width = code_size + 1
    table = {}
    next_code = end + 1
    emit(clear, width)
    codes = 0
    string = None
    for index in indices:
        if string is None:
            string = (index,)
            continue
        candidate = string + (index,)
        if candidate in table:
            string = candidate
            continue
        emit(table[string] if len(string) > 1 else string[0], width)
        codes += 1
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        elif not deferred:
            emit(clear, width)
            table = {}
            next_code = end + 1
            width = code_size + 1
        if clear_every and codes % clear_every == 0 and next_code < 4096:
            emit(clear, width)
            table = {}
            next_code = end + 1
            width = code_size + 1
        string = (index,)
    if string is not None:
        emit(table[string] if len(string) > 1 else string[0], width)
    # The end code would define the next entry: it is read at the width that entry needs.
    if next_code >= (1 << width) and width < 12:
        width += 1
    emit(end, width)
    out = bytearray()
    for i in range(0, len(bits), 8):
        byte = 0
        for k, bit in enumerate(bits[i:i + 8]):
            byte |= bit << k
        out.append(byte)
    return bytes(out)


def sub_blocks(data, size=255):
    out = bytearray()
    for i in range(0, len(data), size):
        chunk = data[i:i + size]
        out += bytes([len(chunk)]) + chunk
    return bytes(out) + b"\0"


def gif_write(name, width, height, frames, global_colours=None, comment=None, loop=None):
    """frames: list of dicts with indices (rows), colours (local table or None), interlace,
    transparent (index or None), code_size, deferred, clear_every."""
    data = bytearray(b"GIF89a")
    packed = 0
    if global_colours:
        packed = 0x80 | 0x70 | (len(global_colours).bit_length() - 2)
    data += struct.pack("<HHBBB", width, height, packed, 0, 0)
    if global_colours:
        data += bytes(c for rgb in global_colours for c in rgb)
    if loop is not None:
        data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01" + struct.pack("<H", loop) + b"\0"
    if comment:
        data += b"\x21\xFE" + sub_blocks(comment)
    for frame in frames:
        if frame.get("transparent") is not None:
            data += b"\x21\xF9\x04\x01\x0A\x00" + bytes([frame["transparent"]]) + b"\0"
        rows = frame["indices"]
        h = len(rows)
        w = len(rows[0])
        packed = 0
        if frame.get("interlace"):
            packed |= 0x40
        local = frame.get("colours")
        if local:
            packed |= 0x80 | (len(local).bit_length() - 2)
        data += b"\x2C" + struct.pack("<HHHHB", frame.get("left", 0), frame.get("top", 0), w, h, packed)
        if local:
            data += bytes(c for rgb in local for c in rgb)
        order = list(range(h))
        if frame.get("interlace"):
            order = [y for start, step in ((0, 8), (4, 8), (2, 4), (1, 2)) for y in range(start, h, step)]
        stream = [i for y in order for i in rows[y]]
        code_size = frame.get("code_size", 8)
        data += bytes([code_size]) + sub_blocks(
            lzw_encode(stream, code_size, frame.get("clear_every"), frame.get("deferred", False)))
    data += b"\x3B"
    with open(path(name), "wb") as f:
        f.write(data)


def palette(n):
    return [tuple(rnd.randrange(256) for _ in range(3)) for _ in range(n)]


def gif_case(name, width, height, frame0, more=(), global_n=256, comment=None, has_alpha=None):
    global_colours = palette(global_n) if global_n else None
    gif_write(name, width, height, [frame0, *more], global_colours, comment, loop=0)
    im = Image.open(path(name))
    im.seek(0)
    rgba = list(im.convert("RGBA").getdata())
    last_transparent = ([frame0, *more][-1]).get("transparent")
    write_ref(name, width, height, 1 if last_transparent is not None else 0, rgba)


def random_rows(width, height, n):
    return [[rnd.randrange(n) for _ in range(width)] for _ in range(height)]


gif_case("gif_plain.gif", 19, 11, {"indices": random_rows(19, 11, 256)})
gif_case("gif_interlaced.gif", 16, 16, {"indices": random_rows(16, 16, 256), "interlace": True})
gif_case("gif_interlaced_odd.gif", 7, 13, {"indices": random_rows(7, 13, 256), "interlace": True})
gif_case("gif_transparent.gif", 12, 9, {"indices": random_rows(12, 9, 4), "transparent": 2,
                                         "colours": palette(4), "code_size": 2}, global_n=0)
gif_case("gif_local_table.gif", 10, 10, {"indices": random_rows(10, 10, 16), "colours": palette(16),
                                          "code_size": 4})
gif_case("gif_codes12.gif", 120, 100, {"indices": random_rows(120, 100, 256)})
gif_case("gif_deferred_clear.gif", 120, 100, {"indices": random_rows(120, 100, 256), "deferred": True})
gif_case("gif_clears.gif", 40, 30, {"indices": random_rows(40, 30, 8), "clear_every": 37,
                                     "code_size": 3}, global_n=8)
gif_case("gif_runs.gif", 200, 50, {"indices": [[(x // 40) % 2 for x in range(200)] for _ in range(50)],
                                    "code_size": 2}, global_n=4)
gif_case("gif_comment.gif", 8, 8, {"indices": random_rows(8, 8, 256)},
         comment=bytes(rnd.randrange(256) for _ in range(700)))
gif_case("gif_two_frames.gif", 8, 6, {"indices": random_rows(8, 6, 256)},
         more=[{"indices": random_rows(8, 6, 256), "transparent": 5}])

with open(path("manifest"), "w") as f:
    f.write("\n".join(manifest) + "\n")

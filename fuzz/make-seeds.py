#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into fuzz/corpus/<target>/seeds: zint symbols (as BMP files for the
reading API, as reader inputs for the readers), hand-made codewords and bits for the data decoders, small image
files for the format identifier, requests for the writer and module images for the loader and the expander.

Usage: fuzz/make-seeds.py [BUILD_DIR]   (BUILD_DIR: a default build, for the module images; default build/default)
Needs zint and ImageMagick's convert. The committed seeds were made by it; rerun it only to change them.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CORPUS = os.path.join(HERE, "corpus")
TMP = tempfile.mkdtemp()


def seeds(target):
    path = os.path.join(CORPUS, target, "seeds")
    os.makedirs(path, exist_ok=True)
    return path


def write(target, name, data):
    with open(os.path.join(seeds(target), name), "wb") as f:
        f.write(bytes(data))


def zint(name, *args):
    """A zint symbol as a BMP file's bytes."""
    path = os.path.join(TMP, name + ".bmp")
    subprocess.run(["zint", "-o", path, *args], check=True, stdout=subprocess.DEVNULL)
    with open(path, "rb") as f:
        return f.read()


def reader_input(bmp, flags=0):
    """A BMP file as the reader targets take an image: width, height, flags, then rows of set-is-ink bits."""
    path = os.path.join(TMP, "image.bmp")
    with open(path, "wb") as f:
        f.write(bmp)
    pbm = subprocess.run(["convert", path, "-monochrome", "pbm:-"], check=True, capture_output=True).stdout
    # P4: "P4\n<w> <h>\n" then rows of (w + 7) / 8 bytes, a set bit black.
    fields = pbm.split(maxsplit=3)
    width, height = int(fields[1]), int(fields[2])
    return struct.pack("<HHB", width, height, flags) + fields[3]


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, width):
        self.bits += [(value >> b) & 1 for b in range(width - 1, -1, -1)]
        return self

    def bytes(self, count=None, pad=(0xEC, 0x11)):
        bits = self.bits + [0] * (-len(self.bits) % 8)
        out = [int("".join(map(str, bits[k:k + 8])), 2) for k in range(0, len(bits), 8)]
        k = 0
        while count is not None and len(out) < count:
            out.append(pad[k % len(pad)])
            k += 1
        return out[:count] if count is not None else out

    def words(self, width):
        bits = self.bits + [1] * (-len(self.bits) % width)
        return [int("".join(map(str, bits[k:k + width])), 2) for k in range(0, len(bits), width)]


def symbols():
    """Small zint symbols of the 2-D types (two modules per pixel and more) and a few linear ones."""
    return {
        "qr": zint("qr", "-b", "QRCODE", "-d", "Fuzz 1", "--scale", "2"),
        "qr-v7": zint("qr-v7", "-b", "QRCODE", "--vers", "7", "-d", "https://example.com/a/path"),
        "microqr": zint("microqr", "-b", "MICROQR", "-d", "12345", "--scale", "2"),
        "datamatrix": zint("datamatrix", "-b", "DATAMATRIX", "-d", "Fuzz 1", "--scale", "2"),
        "datamatrix-rect": zint("datamatrix-rect", "-b", "DATAMATRIX", "--square", "-d", "ABC", "--scale", "2"),
        "aztec": zint("aztec", "-b", "AZTEC", "-d", "Fuzz 1", "--scale", "2"),
        "aztec-full": zint("aztec-full", "-b", "AZTEC", "--vers", "5", "-d", "Fuzz 1"),
        "aztec-rune": zint("aztec-rune", "-b", "AZRUNE", "-d", "25", "--scale", "2"),
        "pdf417": zint("pdf417", "-b", "PDF417", "--cols", "2", "-d", "Fuzz 1", "--scale", "1.5"),
        "micropdf417": zint("micropdf417", "-b", "MICROPDF417", "-d", "Fuzz 1", "--scale", "1.5"),
        "code128": zint("code128", "-b", "CODE128", "-d", "Fuzz 1", "--height", "20"),
        "ean13": zint("ean13", "-b", "EANX", "-d", "501234567890", "--height", "20"),
        "databar-expanded": zint("databar-expanded", "-b", "DBAR_EXP", "-d", "[01]98898765432106[3103]000123"),
        "postnet": zint("postnet", "-b", "POSTNET", "-d", "12345"),
    }


def bmp_file(pixels, width, height, channels, options):
    """8-bit grey (channels 1, a grey palette) or 24-bit BMP file bytes from rows of grey or RGB pixels, top to
    bottom; the reserved byte at offset 6 holds the reading API target's options."""
    row = width * channels
    stride = (row + 3) // 4 * 4
    palette = b"".join(bytes([v, v, v, 0]) for v in range(256)) if channels == 1 else b""
    offset = 14 + 40 + len(palette)
    rows = []
    for y in range(height - 1, -1, -1):
        line = pixels[y * row:(y + 1) * row]
        if channels == 3:
            line = b"".join(line[3 * x:3 * x + 3][::-1] for x in range(width))  # BGR
        rows.append(bytes(line) + bytes(stride - row))
    body = b"".join(rows)
    header = struct.pack("<2sIBBHI", b"BM", offset + len(body), options, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8 * channels, 0, len(body), 2835, 2835,
                       256 if channels == 1 else 0, 0)
    return header + info + palette + body


def transformed(bmp, channels, options, *operations):
    """A zint BMP through ImageMagick (rotate, scale, noise: white background) as an 8-bit grey or a 24-bit BMP."""
    path = os.path.join(TMP, "image.bmp")
    with open(path, "wb") as f:
        f.write(bmp)
    kind = "pgm:-" if channels == 1 else "ppm:-"
    out = subprocess.run(["convert", path, "-background", "white", *operations, "-depth", "8", kind], check=True,
                         capture_output=True).stdout
    # P5/P6: "P5\n<w> <h>\n255\n" then the pixels (the first of which may be a white-space byte).
    fields = out.split(maxsplit=3)
    width, height = int(fields[1]), int(fields[2])
    pixels = out[out.index(fields[3]) + len(fields[3].split(maxsplit=1)[0]) + 1:]
    return bmp_file(pixels, width, height, channels, options)


def grey_and_colour(images):
    """Zint symbols turned, scaled and spoilt by noise as 8-bit grey and 24-bit images, with the options set: 1 the
    grey pass, 2 the additional pass (4 report undecoded, 8 ink colour 2)."""
    noise = ["-attenuate", "0.3", "+noise", "Gaussian"]
    extra = {
        "code39": zint("code39", "-b", "CODE39", "-d", "FUZZ-1", "--height", "20"),
        "rm4scc": zint("rm4scc", "-b", "RM4SCC", "-d", "W1J0TR01"),
        "databar-omni": zint("databar-omni", "-b", "DBAR_OMN", "-d", "0123456789012"),
        "databar-stacked": zint("databar-stacked", "-b", "DBAR_OMNSTK", "-d", "0123456789012"),
    }
    plan = [
        ("code128-grey-rot5", images["code128"], 1, 1, ["-rotate", "5"]),
        ("ean13-colour-noise", images["ean13"], 3, 2, ["-resize", "80%"] + noise),
        ("code39-grey-noise-undecoded", extra["code39"], 1, 5, ["-resize", "110%"] + noise),
        ("postnet-grey-rot2", images["postnet"], 1, 3, ["-rotate", "2"]),
        ("rm4scc-grey-rot3", extra["rm4scc"], 1, 1, ["-rotate", "3", "-resize", "130%"]),
        ("databar-omni-grey-rot90", extra["databar-omni"], 1, 2, ["-rotate", "90", "-resize", "80%"]),
        ("databar-stacked-grey-noise", extra["databar-stacked"], 1, 3, ["-resize", "130%"] + noise),
        ("pdf417-grey-rot4-noise", images["pdf417"], 1, 1, ["-rotate", "4"] + noise),
        ("micropdf417-colour-rot180", images["micropdf417"], 3, 2, ["-rotate", "180", "-resize", "70%"]),
        ("datamatrix-grey-rot30", images["datamatrix"], 1, 3, ["-rotate", "30", "-resize", "200%"]),
        ("aztec-colour-rot20", images["aztec"], 3, 2, ["-rotate", "20"]),
        ("qr-grey-rot15-noise", images["qr"], 1, 1, ["-rotate", "15", "-resize", "130%"] + noise),
        ("qr-grey-inverted-ink-2", images["qr"], 1, 9, ["-negate"]),
        ("microqr-colour-scaled", images["microqr"], 3, 3, ["-resize", "180%", "-rotate", "-12"]),
    ]
    for name, bmp, channels, options, operations in plan:
        write("reading_api", name + ".bmp", transformed(bmp, channels, options, *operations))
    return extra


def new_readers(images, extra):
    """Seeds of the linear, postal and DataBar reader targets."""
    chosen = {
        "reader_linear": [images["code128"], images["ean13"], extra["code39"]],
        "reader_postal": [images["postnet"], extra["rm4scc"],
                          zint("usps-imail", "-b", "USPS_IMAIL", "-d", "01234567094987654321")],
        "reader_fourstate": [extra["rm4scc"], zint("kix", "-b", "KIX", "-d", "1231FZ13XHS")],
        "reader_databar": [images["databar-expanded"], extra["databar-omni"], extra["databar-stacked"],
                           zint("databar-limited", "-b", "DBAR_LTD", "-d", "0123456789012")],
    }
    names = {
        "reader_linear": ["code128", "ean13", "code39"],
        "reader_postal": ["postnet", "rm4scc", "usps-imail"],
        "reader_fourstate": ["rm4scc", "kix"],
        "reader_databar": ["databar-expanded", "databar-omni", "databar-stacked", "databar-limited"],
    }
    for target, bmps in chosen.items():
        for name, bmp in zip(names[target], bmps):
            write(target, name, reader_input(bmp))
        write(target, names[target][0] + "-additional", reader_input(bmps[0], flags=3))


def reading_api(images):
    for name, bmp in images.items():
        write("reading_api", name + ".bmp", bmp)


def readers(images):
    chosen = {
        "reader_qr": ["qr", "qr-v7", "microqr"],
        "reader_datamatrix": ["datamatrix", "datamatrix-rect"],
        "reader_aztec": ["aztec", "aztec-full", "aztec-rune"],
        "reader_pdf417": ["pdf417"],
        "reader_micropdf417": ["micropdf417"],
    }
    for target, names in chosen.items():
        for name in names:
            write(target, name, reader_input(images[name]))
        # Undecoded symbols reported, the other ink colour on an inverted copy.
        write(target, names[0] + "-undecoded", reader_input(images[names[0]], flags=1))
        inverted = bytearray(reader_input(images[names[0]], flags=4))
        inverted[5:] = bytes(b ^ 0xFF for b in inverted[5:])
        write(target, names[0] + "-ink-2", inverted)


def datamatrix():
    # Size row r is byte r - 1; bit 0 of the flags writes the check codewords.
    ascii_text = [ord(c) + 1 for c in "Hello"]
    write("datamatrix_decode", "ascii-12x12", [1, 1] + ascii_text)
    write("datamatrix_decode", "digit-pairs-10x10", [0, 1, 130 + 12, 130 + 34, 129])
    write("datamatrix_decode", "c40-14x14", [2, 1, 230, 0x59, 0xBF, 254, 66, 129, 0, 0])
    write("datamatrix_decode", "text-14x14", [2, 1, 239, 0x59, 0xBF, 254, 66, 129, 0, 0])
    write("datamatrix_decode", "x12-14x14", [2, 1, 238, 0x59, 0xBF, 254, 66, 129, 0, 0])
    write("datamatrix_decode", "edifact-14x14", [2, 1, 240, 0x10, 0x41, 0x04, 0x7C, 129, 0, 0])
    write("datamatrix_decode", "base256-14x14", [2, 1, 231, 0x2C, 0xE5, 0x7F, 66, 129, 0, 0])
    write("datamatrix_decode", "structured-append-16x16", [3, 1, 233, 0x12, 1, 1, 66, 129, 0, 0, 0, 0])
    write("datamatrix_decode", "fnc1-16x16", [3, 1, 232, 50, 49, 129, 0, 0, 0, 0, 0, 0])
    write("datamatrix_decode", "macro-05-12x12", [1, 1, 236, 66, 67, 129, 0])
    write("datamatrix_decode", "rectangular-8x32", [25, 1] + [ord(c) + 1 for c in "Rect"] + [129] * 6)
    write("datamatrix_decode", "largest-144x144", [23, 1] + [ord("A") + 1] * 20 + [129] * 1538)
    write("datamatrix_decode", "uncorrectable-10x10", [0, 0, 66, 67, 68, 1, 2, 3, 4, 5])


def qr():
    # Version byte v - 1; options: level bits (0 M, 1 L, 2 H, 3 Q) | mask << 2 | 0x20 for valid check codewords.
    def put(name, version, level, mask, bits, count):
        write("qr_decode", name, [version - 1, level | mask << 2 | 0x20] + bits.bytes(count))

    put("byte-1L", 1, 1, 0, Bits().put(4, 4).put(4, 8).put(0x46757A7A, 32).put(0, 4), 19)
    put("numeric-1M", 1, 0, 3, Bits().put(1, 4).put(6, 10).put(123, 10).put(456, 10).put(0, 4), 16)
    put("alphanumeric-2Q", 2, 3, 5, Bits().put(2, 4).put(3, 9).put(45 * 10 + 11, 11).put(12, 6).put(0, 4), 22)
    put("kanji-1H", 1, 2, 7, Bits().put(8, 4).put(1, 8).put(0x1AA, 13).put(0, 4), 9)
    put("eci-byte-3L", 3, 1, 1, Bits().put(7, 4).put(26, 8).put(4, 4).put(2, 8).put(0xC3BC, 16).put(0, 4), 55)
    put("append-fnc1-5M", 5, 0, 2,
        Bits().put(3, 4).put(0x14, 8).put(0x5A, 8).put(5, 4).put(4, 4).put(1, 8).put(ord("P"), 8).put(0, 4), 86)
    put("byte-40H", 40, 2, 6, Bits().put(4, 4).put(3, 16).put(0x414243, 24).put(0, 4), 1276)
    write("qr_decode", "uncorrected-1L", [0, 1] + list(range(26)))


def microqr():
    # Symbol number byte (0 M1, 1 M2-L, ...); flags bit 0 writes the check codewords.
    m1 = Bits().put(3, 3).put(123, 10).put(0, 3).bytes(3, pad=(0,))
    m1[2] &= 0xF0
    write("microqr_decode", "m1-numeric", [0, 1] + m1 + [0, 0])
    write("microqr_decode", "m2l-alphanumeric", [1, 1] + Bits().put(1, 1).put(2, 3).put(45 * 10 + 11, 11).put(0, 5)
          .bytes(5, pad=(0,)) + [0] * 5)
    m3 = Bits().put(2, 2).put(2, 4).put(0x4142, 16).put(0, 7).bytes(9, pad=(0xEC, 0x11))
    m3[8] &= 0xF0
    write("microqr_decode", "m3m-byte", [4, 1] + m3 + [0] * 8)
    write("microqr_decode", "m4l-kanji", [5, 1] + Bits().put(3, 3).put(1, 4).put(0x1AA, 13).put(0, 9).bytes(16)
          + [0] * 8)
    write("microqr_decode", "m4q-uncorrected", [7, 0] + list(range(24)))


def pdf417():
    # eccLevel, columns - 1, rows - 3, flags (1 check codewords, 2 length descriptor), erasures, codewords.
    def put(name, ecc, columns, rows, codewords, flags=3, erasures=()):
        n = columns * rows
        words = codewords + [900] * (n - len(codewords))
        head = [ecc, columns - 1, rows - 3, flags, len(erasures)]
        for e in erasures:
            head += list(struct.pack("<H", e))
        write("pdf417_decode", name, head + [b for w in words for b in struct.pack("<H", w)])

    put("text-3x4", 1, 3, 4, [0, 900, 5 * 30 + 27, 20 * 30 + 25, 25 * 30 + 29])
    put("byte-901-4x5", 2, 4, 5, [0, 901, 1, 2, 3, 4, 5, 6, 7])
    put("byte-924-4x5", 2, 4, 5, [0, 924, 100, 200, 300, 400, 500])
    put("numeric-2x10", 0, 2, 10, [0, 902, 491, 81, 137, 450, 302, 67, 15, 174])
    put("macro-3x10", 1, 3, 10, [0, 900, 1, 2, 928, 111, 100, 923, 0, 1, 922])
    put("eci-and-shift-3x6", 1, 3, 6, [0, 927, 26, 901, 65, 913, 66, 900, 1])
    put("erasures-3x5", 2, 3, 5, [0, 900, 1, 2, 3], erasures=(2, 3))
    put("uncorrected-2x4", 1, 2, 4, [8, 900, 1, 2, 3, 4, 5, 6], flags=0)


def micropdf417():
    # Variant index, flags (1 check codewords), erasures, codewords.
    def put(name, variant, codewords, flags=1, erasures=()):
        head = [variant, flags, len(erasures)] + list(erasures)
        write("micropdf417_decode", name, head + [b for w in codewords for b in struct.pack("<H", w)])

    put("text-1-column", 0, [5 * 30 + 27, 20 * 30 + 25, 900, 900, 900, 900, 900])
    put("byte-2-columns", 6, [901, 70, 117, 122, 122, 32, 49] + [900] * 10)
    put("numeric-3-columns", 14, [902, 491, 81, 137] + [900] * 20)
    put("erasures", 3, [900, 1, 2, 3, 4, 5], erasures=(1, 2))


def aztec():
    # shape (bit 7 full-range, layers - 1), data codewords - 1 (16-bit), flags (1 check codewords), codewords.
    def put(name, full, layers, bits, width, flags=1):
        words = bits.words(width)
        head = [(0x80 if full else 0) | (layers - 1)] + list(struct.pack("<H", len(words) - 1)) + [flags]
        write("aztec_decode", name, head + [b for w in words for b in struct.pack("<H", w)])

    upper = Bits().put(7, 5).put(28, 5).put(22, 5).put(27, 5).put(27, 5)
    put("upper-lower-compact-1", False, 1, upper, 6)
    put("digits-compact-2", False, 2, Bits().put(30, 5).put(3, 4).put(4, 4).put(5, 4).put(14, 4), 6)
    put("binary-shift-compact-4", False, 4, Bits().put(31, 5).put(3, 5).put(0x41, 8).put(0xFF, 8).put(0, 8), 8)
    put("punct-mixed-full-3", True, 3, Bits().put(0, 5).put(0, 5).put(3, 3).put(29, 5).put(5, 5).put(12, 5), 8)
    put("flag-eci-full-5", True, 5, Bits().put(0, 5).put(0, 5).put(0, 5).put(2, 3).put(4, 4).put(2, 4), 8)
    put("uncorrected-full-10", True, 10, Bits().put(1, 5).put(2, 5), 10, flags=0)


def databar_expanded():
    # The target cuts the bits to whole 12-bit characters.
    def gtin(bits):
        return bits.put(889, 10).put(876, 10).put(543, 10).put(210, 10)

    def put(name, bits):
        write("databar_expanded", name, bits.bytes())

    put("method-0100", gtin(Bits().put(4, 5)).put(0, 15))
    put("method-0111-date", gtin(Bits().put(0, 1).put(7, 4).put(3, 2).put(0, 1)).put(0, 20)
        .put(5 * 384 + 2 * 32 + 7, 16))
    put("general-numeric", Bits().put(0, 3).put(2, 2).put(11 * 1 + 2 + 8, 7).put(8, 7).put(11, 4).put(0, 1))
    put("general-iso646", Bits().put(0, 3).put(0, 2).put(0, 4).put(4, 5).put(90 + 2, 7).put(232, 8).put(0, 7))
    put("method-1-gtin", gtin(Bits().put(0, 1).put(1, 1).put(0, 2).put(1, 4)).put(0, 10))


def format_identify():
    # flags (1 whole file, 2 wrapped, 4/8 TIFF continuation), wrap, index, default index, wanted, features.
    def head(flags=1, wrap=0, wanted=0x20):
        return bytes([flags, wrap, 0, 0]) + struct.pack("<II", wanted, 0)

    source = os.path.join(TMP, "source.png")
    subprocess.run(["convert", "-size", "12x8", "gradient:", source], check=True)
    for fmt in ["png", "gif", "jpg", "tif", "bmp", "pcx", "tga", "pbm", "pgm", "ppm", "wbmp", "jp2", "sgi", "sun",
                "dcx", "g4"]:
        out = os.path.join(TMP, "image." + fmt)
        args = ["-monochrome"] if fmt in ("wbmp", "g4", "pbm") else []
        if fmt == "g4":
            subprocess.run(["convert", source, *args, "-compress", "Group4", "tif:" + out], check=True)
        else:
            subprocess.run(["convert", source, *args, out], check=True)
        with open(out, "rb") as f:
            data = f.read()
        write("format_identify", fmt, head() + data)
    with open(os.path.join(TMP, "image.tif"), "rb") as f:
        tif = f.read()
    write("format_identify", "tif-wrapped", head(flags=3, wrap=5) + tif)
    write("format_identify", "tif-prefix", head(flags=0) + tif[:40])
    write("format_identify", "pdf", head() + b"%PDF-1.4\n1 0 obj\n<< /Type /Page >>\nendobj\n%%EOF\n")


def writer():
    # type, width, height, minimum bar width, horizontal and vertical white space, minimum bar height, flags,
    # text gap, text offset, notch, vertical text gap, rows, columns, level, then the text.
    def put(name, type_index, text, width=300, height=200, flags=0x1B, rows=-1, columns=-1, level=-1):
        head = bytes([type_index]) + struct.pack("<hhbbbhBbbbbbbb", width, height, 2, 10, 10, 50, flags, 5, 0, 10,
                                                  0, rows, columns, level)
        write("writer", name, head + text)

    put("code128", 11, b"Fuzz 1")
    put("code39", 8, b"FUZZ-1")
    put("ean13", 12, b"501234567890")
    put("upca", 14, b"01234567890")
    put("pdf417", 21, b"Fuzz 1", rows=6, columns=3, level=2)
    put("datamatrix", 22, b"Fuzz 1", flags=0x02)
    put("qrcode", 25, b"Fuzz 1", level=1)
    put("codabar", 9, b"A123B")
    put("interleaved2of5", 1, b"123456")
    put("no-auto-size", 11, b"12", width=40, height=10, flags=0x01)


def modules(build):
    pairs = [("src/engine_modules/zelx8820.dll", "pe_loader"), ("src/engine_modules/zelx8820.ssm", "pe_loader"),
             ("tests/runtime/test_modules/zelx9920.dll", "pe_loader"),
             ("src/engine_modules/zelx8820.ssm", "ssm_expand"), ("src/engine_modules/zelx5420.ssm", "ssm_expand"),
             ("tests/runtime/test_modules/zelx9920.ssm", "ssm_expand")]
    for path, target in pairs:
        shutil.copy(os.path.join(build, path), os.path.join(seeds(target), os.path.basename(path)))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "default")
    images = symbols()
    reading_api(images)
    readers(images)
    new_readers(images, grey_and_colour(images))
    datamatrix()
    qr()
    microqr()
    pdf417()
    micropdf417()
    aztec()
    databar_expanded()
    format_identify()
    writer()
    modules(build)
    shutil.rmtree(TMP)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes src/readers/qr/QRLayoutTables.h from the QR Code tables in tests/fixtures.

The header holds the version records (size, codewords and the error-correction blocks of the four levels in the
order of the format information's level bits: M, L, H, Q), the alignment coordinates, the 32 masked format codes
and the 34 version codes. Run it again only when a table changes:
  scripts/make-qr-tables.py > src/readers/qr/QRLayoutTables.h
"""
import os

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(ROOT, "tests", "fixtures")


def rows(name):
    with open(os.path.join(FIXTURES, name), encoding="ascii") as table:
        return [line.rstrip("\n").split("\t") for line in table if line.strip() and not line.startswith("#")]


def int_rows(name, width):
    out = []
    for row in rows(name):
        values = [int(v) for v in row]
        if len(values) != width:
            raise ValueError("%s: a row of %d values, expected %d" % (name, len(values), width))
        out.append(values)
    return out


def block(values, per_line):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + " ".join(v + "," for v in values[i:i + per_line]))
    return "\n".join(lines)


def print_rows(declaration, table):
    print(declaration + "{{")
    for r in table:
        print("    {" + ", ".join(str(v) for v in r) + "},")
    print("}};")


def main():
    versions = int_rows("qr-version-table.tsv", 36)
    alignment = int_rows("qr-alignment-positions.tsv", 9)
    formats = sorted(rows("qr-format-codes.tsv"), key=lambda r: int(r[0]))
    codes = sorted(rows("qr-version-codes.tsv"), key=lambda r: int(r[0]))
    assert len(versions) == 40 and len(alignment) == 40 and len(formats) == 32 and len(codes) == 34
    print("#pragma once")
    print()
    print("#include <array>")
    print("#include <cstdint>")
    print()
    print("// QR Code reference tables of ISO/IEC 18004, written by scripts/make-qr-tables.py from tests/fixtures.")
    print("namespace Solvaren {")
    print()
    print("// clang-format off")
    print("// Per version 1 .. 40: version, size in modules, total codewords, remainder bits, then one record of 8 per")
    print("// level in the order of the format information's level bits (M, L, H, Q): level bits, error-correction")
    print("// codewords, blocks, error-correction codewords per block, data codewords per block of group 1, blocks of")
    print("// group 1, blocks of group 2 (one data codeword more each), correctable codewords.")
    print_rows("inline constexpr std::array<std::array<int, 36>, 40> QRVersionRecords", versions)
    print()
    print("// Per version: version, number of alignment patterns, up to 7 coordinates in increasing order (-1 after).")
    print_rows("inline constexpr std::array<std::array<int, 9>, 40> QRAlignmentTable", alignment)
    print()
    print("// The masked 15-bit format codes at index level bits x 8 + mask.")
    print("inline constexpr std::array<std::uint16_t, 32> QRFormatTable{")
    print(block([r[4] for r in formats], 8))
    print("};")
    print()
    print("// The 18-bit version codes of versions 7 .. 40.")
    print("inline constexpr std::array<std::uint32_t, 34> QRVersionTable{")
    print(block(["0x%05X" % int(r[1], 16) for r in codes], 8))
    print("};")
    print("// clang-format on")
    print()
    print("} // namespace Solvaren")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the input files of the data-driven core tests (tests/core/data_driven_test.cpp).

    python3 tests/data/make_fixtures.py

Standard library only. Every file is rebuilt from the values below, byte for byte the
same on every run, so a change here shows as a change of the committed files. What each
file must give is written by hand in the cases.txt next to it (and, for the annotation
files that decode, in NAME.txt); those are not touched here. The expected annotation
files of tests/data/tiles are not made here either: see tiles/cases.txt.
"""

import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent

INT32_MAX = 2**31 - 1


def write(relative, data):
    path = HERE / relative
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(bytes(data))


# ---- Textures: a 74-byte header ("BM" at 0, "DXT1" at 30), then DXT1 blocks ----

HEADER_SIZE = 74
BLOCK_BYTES = 32768  # 4,096 blocks of 8 bytes: the part that is decoded


def texture_header(signature=b"BM", compression=b"DXT1", file_size=HEADER_SIZE + BLOCK_BYTES):
    h = bytearray(HEADER_SIZE)
    h[0:2] = signature
    h[2:6] = struct.pack("<I", file_size)
    h[10:14] = struct.pack("<I", HEADER_SIZE)  # offset of the blocks
    h[14:18] = struct.pack("<I", 40)  # info header size
    h[18:22] = struct.pack("<i", 256)  # width
    h[22:26] = struct.pack("<i", 256)  # height
    h[26:28] = struct.pack("<H", 1)  # planes
    h[28:30] = struct.pack("<H", 24)  # bits per pixel
    h[30:34] = compression
    return bytes(h)


def block(c0, c1, indices):
    return struct.pack("<HHI", c0, c1, indices)


def texture_blocks():
    # Block k covers the image's rows 255 - 4 (k div 64) - r: the first 64 blocks are the
    # bottom four rows. They are three-colour blocks (colour0 <= colour1) with every index
    # 3, so all their 1,024 texels are transparent (water); every other block is a
    # four-colour block of dark green and grey with no transparent texel.
    water = block(0x0000, 0x001F, 0xFFFFFFFF)
    land = block(0x4A69, 0x0140, 0x1B1B1B1B)
    return water * 64 + land * (4096 - 64)


def textures():
    good = texture_header() + texture_blocks()
    assert len(good) == HEADER_SIZE + BLOCK_BYTES
    write("textures/good-minimal.bmp", good)
    write("textures/empty.bmp", b"")
    write("textures/one-byte.bmp", b"B")
    write("textures/header-cut.bmp", good[:40])  # "BM" and "DXT1" there, the rest cut
    write("textures/header-only.bmp", good[:HEADER_SIZE])
    write("textures/blocks-short.bmp", good[: HEADER_SIZE + 4096])
    write("textures/one-byte-short.bmp", good[:-1])
    write("textures/not-bm.bmp", b"MZ" + good[2:])
    write("textures/not-bm-short.bmp", b"GIF89a\x01\x00\x01\x00")
    write("textures/not-dxt1.bmp", texture_header(compression=b"DXT5") + texture_blocks())
    write("textures/dxt1-lower-case.bmp", texture_header(compression=b"dxt1"))
    # An ordinary 2 x 2 BMP of 24 bits per pixel: compression 0 (BI_RGB) at bytes 30-33.
    pixels = (b"\x00\x00\xff" + b"\x00\xff\x00" + b"\x00\x00") * 2  # rows padded to 4 bytes
    plain = bytearray(54)
    plain[0:2] = b"BM"
    plain[2:6] = struct.pack("<I", 54 + len(pixels))
    plain[10:14] = struct.pack("<I", 54)
    plain[14:18] = struct.pack("<I", 40)
    plain[18:26] = struct.pack("<ii", 2, 2)
    plain[26:30] = struct.pack("<HH", 1, 24)
    plain[34:38] = struct.pack("<I", len(pixels))
    write("textures/uncompressed.bmp", bytes(plain) + pixels)


# ---- Annotation files (.agn), little-endian, no padding ----

STAMPS = (0x92EB263E, 0x3CA9B0E1)
FIXED_TRAILER = bytes([0x10, 0x32, 0x54, 0x76]) + bytes(36)


def agn(
    floors=(0, 0, 0, 0),
    houses=(),
    veg=(),
    stamp=STAMPS[0],
    description=b"",
    veg_types=(1, 2),
    densities=(50, 100),
    heights=(15.0, 22.0, 15.0, 28.0),
    trailer=FIXED_TRAILER,
    house_count=None,
    veg_count=None,
    description_length=None,
):
    """The file's bytes; the counts follow the records unless given."""
    out = bytearray()
    out += struct.pack("<4i", *floors)
    out += struct.pack("<i", len(houses) if house_count is None else house_count)
    out += struct.pack("<i", len(veg) if veg_count is None else veg_count)
    out += struct.pack("<I", stamp)
    out += struct.pack("<i", len(description) if description_length is None else description_length)
    out += description
    out += struct.pack("<4i", *veg_types, *densities)
    out += struct.pack("<4f", *heights)
    for x, y, extra, angle, size_x, size_y in houses:
        out += struct.pack("<2fI3f", x, y, extra, angle, size_x, size_y)
    for record in veg:
        out += struct.pack("<4f", *record)
    out += trailer
    return bytes(out)


def agn_files():
    # Good files: what each must decode to stands in NAME.txt.
    write("agn/empty.agn", agn())
    write(
        "agn/houses-veg.agn",
        agn(
            floors=(1, 2, 3, 4),
            houses=[
                (0.0, 0.0, 0xDEADBEEF, 0.0, 0.02, 0.02),
                (-0.25, 0.1, 7, 1.0, 0.01, 0.03),
                (0.3, -0.3, 0, -0.5, 0.015, 0.015),
            ],
            veg=[(round(-0.4 + 0.05 * i, 2), 0.1, 0.012, 0.02) for i in range(10)],
            stamp=STAMPS[1],
            veg_types=(3, 5),
            densities=(60, 70),
            heights=(15.0, 21.0, 16.0, 29.0),
            trailer=bytes([9, 9, 9]),
        ),
    )
    write(
        "agn/description.agn",
        agn(
            description=b"Maple wood",
            veg=[(0.25, -0.25, 0.5, 0.125)],
            veg_types=(3, 5),
            densities=(60, 70),
            heights=(15.5, 21.0, 16.0, 29.0),
            trailer=b"",
        ),
    )
    write(
        "agn/long-trailer.agn",
        agn(veg=[(0.0, 0.0, 0.0, 0.0)], trailer=bytes((i * 7) % 256 for i in range(100))),
    )

    # Broken files: the error each must give stands in cases.txt.
    one_veg = agn(veg=[(0.0, 0.0, 0.0, 0.0)], trailer=b"")
    write("agn/header-cut-20.agn", one_veg[:20])
    write("agn/header-cut-31.agn", one_veg[:31])
    write("agn/zero-bytes.agn", b"")
    # A description of 5 bytes, and the second header block cut after 10 of its 32 bytes.
    write("agn/second-block-cut.agn", agn(description=b"Birch", trailer=b"")[: 32 + 5 + 10])
    write("agn/header-only-veg-1.agn", agn(veg_count=1, trailer=b""))
    four_more = bytes(4)  # a few bytes after the header that are no record
    write("agn/negative-houses.agn", agn(house_count=-1, trailer=four_more))
    write("agn/negative-veg.agn", agn(veg_count=-5, trailer=four_more))
    write("agn/negative-description.agn", agn(description_length=-2, trailer=four_more))
    write("agn/huge-houses.agn", agn(house_count=INT32_MAX, trailer=four_more))
    write("agn/huge-veg.agn", agn(veg_count=INT32_MAX, trailer=four_more))
    write("agn/huge-description.agn", agn(description_length=INT32_MAX, trailer=four_more))
    write(
        "agn/veg-count-past-end.agn",
        agn(veg=[(0.0, 0.0, 0.012, 0.012), (0.1, 0.1, 0.012, 0.012)], veg_count=3, trailer=b""),
    )
    write(
        "agn/house-count-past-end.agn",
        agn(houses=[(0.0, 0.0, 0, 0.0, 0.02, 0.02)], house_count=2, trailer=b""),
    )
    write(
        "agn/description-past-end.agn",
        agn(description=b"Oak", description_length=100, trailer=b""),
    )


# ---- Registers (SYagn.adt): "SY01", a count, signed 64-bit tiles ----


def register(tiles, count=None, signature=b"SY01"):
    out = bytearray(signature)
    out += struct.pack("<i", len(tiles) if count is None else count)
    for t in tiles:
        out += struct.pack("<q", t)
    return bytes(out)


def registers():
    write("register/good/SYagn.adt", register([13001010101010, 13001010101011, 123456789012345]))
    write("register/empty-list/SYagn.adt", register([]))
    write("register/empty-file/SYagn.adt", b"")
    write("register/three-bytes/SYagn.adt", b"SY0")
    write("register/signature-only/SYagn.adt", b"SY01\x00")
    write("register/wrong-signature/SYagn.adt", register([8], signature=b"XY01"))
    write("register/wrong-version/SYagn.adt", register([8], signature=b"SY02"))
    write("register/count-mismatch/SYagn.adt", register([1, 2, 3, 4, 5], count=3))
    write("register/huge-count/SYagn.adt", register([9], count=INT32_MAX))
    write(
        "register/partial-last-tile/SYagn.adt",
        register([0x0102030405060708, 77]) + bytes([0xAA, 0xBB, 0xCC]),
    )
    write("register/lower-case-name/syagn.adt", register([11]))
    write(
        "register/no-register/README.txt",
        b"This folder holds no register file on purpose: LoadRegister starts a new one.\n",
    )


# ---- Settings files (Sylvora.ini): CR LF lines, a lone CR before each later section ----


def settings_text(
    exe="",
    last_used="/cwd",
    folders=(),
    density="100",
    rdensity="50",
    planting="39",
    veg1="1",
    min1="15",
    max1="22",
    veg2="2",
    min2="15",
    max2="28",
    ignore="False",
    wide_margins="False",
    wide_trees="False",
    preview="False",
    overwrite="False",
    water="False",
    sound="False",
    pause="False",
    preserve="True",
):
    """The file as the program writes it; a value of None leaves its line out."""

    def lines(*pairs):
        return "".join(f"{k}={v}\r\n" for k, v in pairs if v is not None)

    return (
        "[FS Folder]\r\n"
        + lines(("Exe", exe))
        + "\r[Texture Folders]\r\n"
        + lines(("Last used", last_used), *(("Folder", f) for f in folders))
        + "\r[Vegetation]\r\n"
        + lines(
            ("Density", density),
            ("RDensity", rdensity),
            ("Planting", planting),
            ("Veg1", veg1),
            ("Min1", min1),
            ("Max1", max1),
            ("Veg2", veg2),
            ("Min2", min2),
            ("Max2", max2),
            ("IgnoreMargins", ignore),
            ("WideMargins", wide_margins),
            ("WideTrees", wide_trees),
        )
        + "\r[Houses]\r\n"
        + "\r[Objects]\r\n"
        + "\r[Batch]\r\n"
        + lines(
            ("Preview", preview),
            ("Overwrite", overwrite),
            ("Water", water),
            ("Sound", sound),
            ("Pause", pause),
            ("Preserve", preserve),
        )
    )


# Every value away from its start value, so that a value that is not read shows.
UNUSUAL = dict(
    exe="C:\\Program Files\\FS9",
    last_used="/scenery/last",
    folders=("/scenery/b", "/scenery/a", "/Scenery/b"),
    density="7",
    rdensity="0",
    planting="69",
    veg1="-1",
    min1="3",
    max1="40",
    veg2="6",
    min2="0",
    max2="99",
    ignore="True",
    wide_margins="True",
    wide_trees="True",
    preview="True",
    overwrite="True",
    water="True",
    sound="True",
    pause="True",
    preserve="False",
)


def unusual(**changes):
    values = dict(UNUSUAL)
    values.update(changes)
    return settings_text(**values)


def settings_files():
    def put(name, text):
        write("settings/" + name, text.encode("latin-1"))

    written = unusual()
    put("as-written.ini", written)
    put("lf-line-ends.ini", written.replace("\r\n", "\n").replace("\r", "\n"))
    put("cr-line-ends.ini", written.replace("\r\n", "\r"))
    # The keys under other sections than the program writes them in, in another order.
    put(
        "wrong-section.ini",
        "[Batch]\r\nDensity=7\r\nRDensity=0\r\nPlanting=69\r\nVeg1=-1\r\nMin1=3\r\n"
        "Max1=40\r\nVeg2=6\r\nMin2=0\r\nMax2=99\r\n"
        "[Vegetation]\r\nPreserve=False\r\nPause=True\r\nSound=True\r\nWater=True\r\n"
        "Overwrite=True\r\nPreview=True\r\nWideTrees=True\r\nWideMargins=True\r\n"
        "IgnoreMargins=True\r\n"
        "[Houses]\r\nExe=C:\\FS9\r\nLast used=/scenery/last\r\nFolder=/scenery/b\r\n",
    )
    # Numbers that do not convert stop the reading there.
    put("junk-density.ini", unusual(density="lots"))
    put(
        "density-blank-before-equals.ini",
        written.replace("\r\nDensity=7\r\n", "\r\nDensity = 40\r\n"),
    )
    put("density-empty.ini", unusual(density=""))
    put("junk-rdensity.ini", unusual(rdensity="abc"))
    put("junk-planting.ini", unusual(planting="4x"))
    put("missing-veg1.ini", unusual(veg1=None))
    put("huge-veg1.ini", unusual(veg1="99999999999"))
    put("junk-veg2.ini", unusual(veg2="1.5"))
    put("blank-lines.ini", "\r\n\r\n")
    # Keys that may be missing or out of range without stopping the reading.
    base = dict(exe="/fs", last_used="/tex")
    put("missing-optional-keys.ini", settings_text(**base, max1=None, preserve=None, pause=None))
    put(
        "out-of-range.ini",
        settings_text(
            **base,
            density="-5",
            rdensity="101",
            planting="200",
            veg1="7",
            veg2="-2",
            preview="tRuE",
            preserve="yes",
        ),
    )
    # The text ends at the first Ctrl-Z, also in the middle of a line.
    put("empty.ini", "")
    put("ctrl-z-first.ini", "\x1a\r\nDensity=5")
    put("ctrl-z-mid.ini", settings_text(max2="4\x1a0"))


if __name__ == "__main__":
    textures()
    agn_files()
    registers()
    settings_files()

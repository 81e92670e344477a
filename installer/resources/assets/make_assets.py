#!/usr/bin/env python3
"""Draws the installer's pictures, icon file, vector images and licence PDF.

Run from this folder: python3 make_assets.py. Everything here is drawn by this script from
plain shapes; the outputs are committed beside it so a build needs no Python.
"""

import math
import struct
import zlib

ACCENT = (50, 129, 240)
DEEP = (16, 22, 38)


def png(width, height, pixel):
    """A PNG (8-bit RGBA) whose pixel(x, y) gives (r, g, b, a)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def background(x, y):
    t = y / 659.0
    base = mix((30, 40, 66), DEEP, t)
    glow = max(0.0, 1.0 - math.hypot(x - 247, y - 150) / 420.0) * 0.35
    return mix(base, ACCENT, glow) + (255,)


def logo(size):
    """A rounded square with a ring and a dot: the hub's mark."""
    radius = size * 0.22
    centre = size / 2.0

    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        dx = max(abs(px - centre) - (centre - radius), 0.0)
        dy = max(abs(py - centre) - (centre - radius), 0.0)
        outside = math.hypot(dx, dy) - radius
        if outside > 0.5:
            return (0, 0, 0, 0)
        alpha = int(255 * min(1.0, 0.5 - outside))
        distance = math.hypot(px - centre, py - centre)
        colour = mix(ACCENT, DEEP, py / size * 0.6)
        if abs(distance - size * 0.28) < size * 0.045 or distance < size * 0.09:
            colour = (245, 247, 250)
        return colour + (alpha,)

    return pixel


def icon_file(sizes):
    """A Windows icon file holding one PNG image per size."""
    images = [png(s, s, logo(s)) for s in sizes]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    directory = b""
    for s, data in zip(sizes, images):
        directory += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + directory + b"".join(images)


def pdf(lines):
    """A one-page PDF showing the lines in Helvetica."""
    text = "BT /F1 11 Tf 56 780 Td 15 TL\n"
    for line in lines:
        escaped = line.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
        text += "(%s) '\n" % escaped
    text += "ET\n"
    objects = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length %d >>\nstream\n%sendstream" % (len(text), text),
    ]
    out = "%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += "%d 0 obj\n%s\nendobj\n" % (number, body)
    xref = len(out)
    out += "xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += "%010d 00000 n \n" % offset
    out += "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out.encode("latin-1")


SVGS = {
    "DestChoose_Normal.svg": """<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
  <circle cx="4" cy="12" r="2.2" fill="none" stroke="#B4B4B4" stroke-width="2"/>
  <circle cx="12" cy="12" r="2.2" fill="none" stroke="#B4B4B4" stroke-width="2"/>
  <circle cx="20" cy="12" r="2.2" fill="none" stroke="#B4B4B4" stroke-width="2"/>
</svg>
""",
    "DestChoose_Hover.svg": """<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
  <circle cx="4" cy="12" r="2.2" fill="#ECECEC" stroke="#ECECEC" stroke-width="2.5"/>
  <circle cx="12" cy="12" r="2.2" fill="#ECECEC" stroke="#ECECEC" stroke-width="2.5"/>
  <circle cx="20" cy="12" r="2.2" fill="#ECECEC" stroke="#ECECEC" stroke-width="2.5"/>
</svg>
""",
    "Close_Normal.svg": """<svg xmlns="http://www.w3.org/2000/svg" width="30" height="30" viewBox="0 0 30 30">
  <path d="M10 10l10 10M20 10L10 20" stroke="#c8d0dc" stroke-width="1.6" stroke-linecap="round"/>
</svg>
""",
    "Close_Hover.svg": """<svg xmlns="http://www.w3.org/2000/svg" width="30" height="30" viewBox="0 0 30 30">
  <rect width="30" height="30" fill="#e0443e"/>
  <path d="M10 10l10 10M20 10L10 20" stroke="#ffffff" stroke-width="1.6" stroke-linecap="round"/>
</svg>
""",
    "Icon check.svg": """<svg xmlns="http://www.w3.org/2000/svg" width="95.211" height="71" viewBox="0 0 95.211 71">
  <path d="M6 37.5L33.5 65L89.2 6" fill="none" stroke="#0B53F6" stroke-width="10" stroke-linecap="round" stroke-linejoin="round"/>
</svg>
""",
    "Icon error-outline.svg": """<svg xmlns="http://www.w3.org/2000/svg" width="103.346" height="103.346" viewBox="0 0 103.346 103.346">
  <circle cx="51.673" cy="51.673" r="46.673" fill="none" stroke="#FB473D" stroke-width="8"/>
  <path d="M51.673 25v34" stroke="#FB473D" stroke-width="9" stroke-linecap="round"/>
  <circle cx="51.673" cy="75" r="5.5" fill="#FB473D"/>
</svg>
""",
    "Loading_Arrow.svg": """<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
  <path d="M16 4a12 12 0 1 1-11.3 8" fill="none" stroke="#3281f0" stroke-width="3" stroke-linecap="round"/>
  <path d="M2 8l3 5 5-3" fill="none" stroke="#3281f0" stroke-width="3" stroke-linecap="round"/>
</svg>
""",
    "Loading_Dots.svg": """<svg xmlns="http://www.w3.org/2000/svg" width="48" height="16" viewBox="0 0 48 16">
  <circle cx="8" cy="8" r="5" fill="#3281f0"/>
  <circle cx="24" cy="8" r="5" fill="#3281f0" fill-opacity="0.66"/>
  <circle cx="40" cy="8" r="5" fill="#3281f0" fill-opacity="0.33"/>
</svg>
""",
    "WindowsSecurityIcon.svg": """<svg xmlns="http://www.w3.org/2000/svg" width="24.089" height="25.438" viewBox="0 0 24.089 25.438">
  <path d="M12.045 0.8L2 4.6v7.2c0 6.2 4.2 11.1 10.045 12.9C17.9 22.9 22.089 18 22.089 11.8V4.6z" fill="#0276D7"/>
  <path d="M12.045 3.4v18.6c4.3-1.7 7.4-5.5 7.4-10.2V6.3z" fill="#FFFFFF" fill-opacity="0.35"/>
</svg>
""",
}

LICENCE = [
    "Quorvane Hub - Licence Agreement",
    "",
    "1. Quorvane grants you a licence to install and use Quorvane Hub on your computers.",
    "2. You may not sell, rent or redistribute the software without written permission.",
    "3. The software is provided as it is, without warranty of any kind.",
    "4. Quorvane is not liable for any damage arising from the use of the software.",
    "5. The virtual MIDI driver installed with the hub is licensed by its maker.",
    "",
    "By pressing INSTALL you accept this agreement.",
]


def main():
    outputs = {
        "BackgroundGradient.png": png(495, 660, background),
        "Installer_Icon_512.png": png(512, 512, logo(512)),
        "Installer_Icon_1024.png": png(1024, 1024, logo(1024)),
        "ZEP_46.png": png(46, 46, logo(46)),
        "registry.ico": icon_file([16, 24, 32, 48, 64, 256]),
        "EULA.pdf": pdf(LICENCE),
    }
    for name, text in SVGS.items():
        outputs[name] = text.encode("utf-8")
    for name, data in outputs.items():
        with open(name, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

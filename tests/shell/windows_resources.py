"""Reads the resources back from the built Windows launcher: the version
block with the manifest's product name and version, the icon group with
every image of config/icons/icon.ico, and the application manifest.

    windows_resources.py LAUNCHER_EXE ICON_ICO PRODUCT_NAME VERSION COMPANY
"""
import struct
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def resources(image):
    """{(type, name): bytes} of a PE32+ file's resource table (ids only;
    named entries keep their offset as name)."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    assert image[pe:pe + 4] == b"PE\0\0", "not a PE file"
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    assert struct.unpack_from("<H", image, optional)[0] == 0x20B, "not PE32+"
    rsrc_rva, rsrc_size = struct.unpack_from("<II", image, optional + 112 + 2 * 8)
    assert rsrc_size > 0, "no resource table"
    table = optional + optional_size
    spans = [struct.unpack_from("<8xIIII", image, table + 40 * i) for i in range(sections)]

    def at(rva):
        for size, address, raw_size, raw in spans:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise AssertionError(f"RVA {rva:#x} in no section")

    base = at(rsrc_rva)

    def entries(offset):
        named, ids = struct.unpack_from("<12xHH", image, base + offset)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", image, base + offset + 16 + 8 * i)
            yield name & 0x7FFFFFFF, target

    found = {}
    for kind, names in entries(0):
        for name, languages in entries(names & 0x7FFFFFFF):
            for _, leaf in entries(languages & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", image, base + leaf)
                found[(kind, name)] = image[at(rva):at(rva) + size]
    return found


def main(exe, ico, product, version, company):
    with open(exe, "rb") as f:
        found = resources(f.read())
    failures = []

    info = found.get((RT_VERSION, 1), b"")
    fixed = info.find(struct.pack("<I", 0xFEEF04BD))
    if fixed < 0:
        failures.append("no version block")
    else:
        ms, ls = struct.unpack_from("<II", info, fixed + 8)
        major, minor, patch = (int(n) for n in version.split("."))
        if (ms, ls >> 16) != ((major << 16) | minor, patch):
            failures.append(f"file version {ms >> 16}.{ms & 0xFFFF}.{ls >> 16} is not {version}")
        text = info.decode("utf-16-le", "replace")
        for key, value in (("ProductName", product), ("FileDescription", product), ("ProductVersion", version),
                           ("FileVersion", version), ("CompanyName", company)):
            if f"{key}\0{value}\0" not in text.replace("\0\0", "\0"):
                failures.append(f"version block lacks {key} = {value}")
        if "000004b0" not in text.lower() or struct.pack("<HH", 0, 1200) not in info:
            failures.append("version block is not language neutral in UTF-16")

    with open(ico, "rb") as f:
        icon_file = f.read()
    count = struct.unpack_from("<H", icon_file, 4)[0]
    images = []
    for i in range(count):
        size, offset = struct.unpack_from("<II", icon_file, 6 + 16 * i + 8)
        images.append(icon_file[offset:offset + size])
    group = [data for (kind, name), data in found.items() if kind == RT_GROUP_ICON and name == 32512]
    icons = [data for (kind, _), data in found.items() if kind == RT_ICON]
    if len(group) != 1 or struct.unpack_from("<H", group[0], 4)[0] != count:
        failures.append(f"want icon group 32512 of {count} images")
    if sorted(icons) != sorted(images):
        failures.append(f"the icons ({len(icons)}) are not the images of {ico} ({count})")

    manifest = found.get((RT_MANIFEST, 1), b"").decode("utf-8", "replace")
    for needle in ('name="Microsoft.Windows.Common-Controls" version="6.0.0.0"',
                   "<dpiAwareness", "PerMonitorV2", "<activeCodePage", ">UTF-8</activeCodePage>"):
        if needle not in manifest.replace("\n", " ").replace("  ", " "):
            failures.append(f"manifest lacks {needle}")

    for failure in failures:
        print(failure)
    if not failures:
        print(f"resources: version {version}, {count} icons, manifest")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))

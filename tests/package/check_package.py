#!/usr/bin/env python3
"""Checks the Windows release that scripts/package-windows writes: the
checksum file matches the zip; the zip holds exactly what README.md lists,
with the tree's README.md, LICENSE and starter kit (every file of examples/
but the sample logs); its program is stripped and carries the version
resource and the application manifest (read with objdump from the program's
resource section).

Usage: check_package.py TOP_DIR VERSION OBJDUMP
Exits 77 (skipped) when the zip or objdump is missing.
"""
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
RT_VERSION, RT_MANIFEST = 0x10, 0x18
VS_FIXEDFILEINFO_SIGNATURE = 0xFEEF04BD

failures = []


def fail(message):
    failures.append(message)


def readme_listing(readme, folder):
    """The paths that README.md lists under the release folder's line."""
    lines = open(readme, encoding="utf-8").read().splitlines()
    header = [i for i, line in enumerate(lines) if line.strip() == "sentrova_exporter-<version>-windows-amd64/"]
    if len(header) != 1:
        fail(f"README.md lists the release folder {len(header)} times, not once")
        return set()
    paths = set()
    for line in lines[header[0] + 1:]:
        if not line.startswith("        ") or not line.strip():
            break
        paths.add(folder + "/" + line.split()[0])
    return paths


def resource_bytes(objdump, exe):
    dump = subprocess.run([objdump, "-s", "-j", ".rsrc", exe], capture_output=True, text=True, check=True).stdout
    data = bytearray()
    for line in dump.splitlines():
        match = re.match(r"^ [0-9a-f]+ ((?:[0-9a-f]{2,8} ){1,4})", line + " ")
        if match:
            data += bytes.fromhex(match.group(1).replace(" ", ""))
    return bytes(data)


def version_string(data, key):
    """The value of `key` in the version resource's string table."""
    needle = (key + "\0").encode("utf-16-le")
    at = data.find(needle)
    if at < 0:
        return None
    at += len(needle)
    at += (4 - at % 4) % 4  # values start on a 32-bit boundary
    end = at
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[at:end].decode("utf-16-le")


def check_program(objdump, exe, version):
    headers = subprocess.run([objdump, "-h", exe], capture_output=True, text=True, check=True).stdout
    if ".debug" in headers:
        fail("the program is not stripped: it has debug sections")
    private = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
    types = {int(t, 16) for t in re.findall(r"^[0-9a-f]+   Entry: ID: (0x[0-9a-f]+),", private, re.M)}
    for kind, name in ((RT_VERSION, "version"), (RT_MANIFEST, "manifest")):
        if kind not in types:
            fail(f"the program has no {name} resource (resource types {sorted(types)})")

    data = resource_bytes(objdump, exe)
    major, minor, patch = (int(part) for part in version.split("."))
    at = data.find(struct.pack("<I", VS_FIXEDFILEINFO_SIGNATURE))
    if at < 0:
        fail("no fixed file information in the version resource")
    else:
        _, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", data, at)
        expected = ((major << 16) | minor, patch << 16)
        if (file_ms, file_ls) != expected or (product_ms, product_ls) != expected:
            fail(f"fixed file and product versions {file_ms:#x}.{file_ls:#x}, {product_ms:#x}.{product_ls:#x}")
    expected_strings = {
        "FileVersion": version,
        "ProductVersion": version,
        "ProductName": "sentrova_exporter",
        "OriginalFilename": "sentrova_exporter.exe",
    }
    for key, value in expected_strings.items():
        if version_string(data, key) != value:
            fail(f"version resource {key} is {version_string(data, key)!r}, not {value!r}")
    if not version_string(data, "FileDescription"):
        fail("version resource has no FileDescription")

    start, end = data.find(b"<?xml"), data.find(b"</assembly>")
    if start < 0 or end < 0:
        fail("no manifest text in the resources")
        return
    manifest = ET.fromstring(data[start:end + len(b"</assembly>")].decode("utf-8"))
    ns = {
        "v1": "urn:schemas-microsoft-com:asm.v1",
        "v3": "urn:schemas-microsoft-com:asm.v3",
        "c": "urn:schemas-microsoft-com:compatibility.v1",
        "ws": "http://schemas.microsoft.com/SMI/2019/WindowsSettings",
    }
    identity = manifest.find("v1:assemblyIdentity", ns)
    if identity is None or identity.get("version") != version + ".0":
        fail("manifest identity version is not " + version + ".0")
    level = manifest.find(".//v3:requestedExecutionLevel", ns)
    if level is None or level.get("level") != "asInvoker":
        fail("manifest does not ask to run asInvoker")
    supported = {e.get("Id") for e in manifest.findall(".//c:supportedOS", ns)}
    if WINDOWS_10 not in supported:
        fail(f"manifest's supported systems {sorted(supported)} leave out Windows 10 and later")
    code_page = manifest.find(".//ws:activeCodePage", ns)
    if code_page is None or code_page.text != "UTF-8":
        fail("manifest sets no UTF-8 active code page")


def main(top, version, objdump):
    name = f"sentrova_exporter-{version}-windows-amd64"
    archive = os.path.join(top, "dist", name + ".zip")
    if not os.path.exists(archive):
        print(f"SKIP: no {archive} (scripts/package-windows makes it)")
        return 77
    if not shutil.which(objdump):
        print(f"SKIP: no {objdump}")
        return 77

    with open(archive + ".sha256") as f:
        checksum = f.read().split()
    digest = hashlib.sha256(open(archive, "rb").read()).hexdigest()
    if checksum != [digest, name + ".zip"]:
        fail(f"checksum file reads {checksum}, the zip's is {digest}")

    with zipfile.ZipFile(archive) as zip_file:
        files = {i.filename for i in zip_file.infolist() if not i.is_dir()}
        listed = readme_listing(os.path.join(top, "README.md"), name)
        if files != listed:
            fail(f"the zip holds {sorted(files - listed)} that README.md does not list, "
                 f"and lacks {sorted(listed - files)} that it lists")
        kit = {os.path.relpath(os.path.join(folder, file), top)
               for folder, _, names in os.walk(os.path.join(top, "examples")) for file in names}
        unshipped = {path for path in kit if not path.startswith(os.path.join("examples", "logs", ""))} - {
            path[len(name) + 1:] for path in files}
        if unshipped:
            fail(f"the zip lacks the kit's {sorted(unshipped)}")
        for path in sorted(files):
            inside = path[len(name) + 1:]
            if inside != "sentrova_exporter.exe" and zip_file.read(path) != open(os.path.join(top, inside), "rb").read():
                fail(f"{path} differs from the tree's {inside}")
        work = tempfile.mkdtemp(prefix="sentrova-package-")
        try:
            exe = zip_file.extract(name + "/sentrova_exporter.exe", work)
            check_program(objdump, exe, version)
        finally:
            shutil.rmtree(work)

    for message in failures:
        print("FAIL:", message)
    print(f"{archive}: {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))

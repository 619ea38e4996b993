#!/usr/bin/python3
"""The installed files name each other consistently:
check_files.py DESKTOP-ENTRY METAINFO ICON.SVG VERSION DASK-DRIVER MANPAGE...

The entry's Icon is the icon's file name, a well-formed square SVG; the
entry has an English Name and Comment and Chinese ones for zh_CN; the
metainfo launches the entry by its file name and provides the three
programs; every manual page gives the package's version and names the
other pages under SEE ALSO; the Dask driver's page names each option of its
--help."""
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

desktop, metainfo, icon, version, driver = sys.argv[1:6]
pages = sys.argv[6:]
errors = []

entry = {}
for line in open(desktop, encoding="utf-8"):
    if "=" in line and not line.startswith("#"):
        key, value = line.rstrip("\n").split("=", 1)
        entry[key] = value
icon_name = os.path.splitext(os.path.basename(icon))[0]
for key in ["Name", "Comment"]:
    if not entry.get(key, "").isascii():
        errors.append(f"the desktop entry's default {key} {entry.get(key)!r} is not English")
    if not re.search(r"[\u4e00-\u9fff]", entry.get(key + "[zh_CN]", "")):
        errors.append(f"the desktop entry has no Chinese {key}[zh_CN]")
if entry.get("Icon") != icon_name:
    errors.append(f"the desktop entry's Icon is {entry.get('Icon')!r}, the icon is {icon_name!r}")

svg = ET.parse(icon).getroot()
if svg.tag != "{http://www.w3.org/2000/svg}svg":
    errors.append(f"{icon} is not SVG")
box = svg.get("viewBox", "").split()
if len(box) != 4 or box[2] != box[3]:
    errors.append(f"{icon}: the viewBox {box} is not square")

component = ET.parse(metainfo).getroot()
launchable = component.findtext("launchable")
if launchable != os.path.basename(desktop):
    errors.append(f"the metainfo launches {launchable!r}, the entry is {os.path.basename(desktop)!r}")
if not os.path.basename(metainfo).startswith(component.findtext("id") + "."):
    errors.append(f"{metainfo} is not named after its ID {component.findtext('id')!r}")
binaries = sorted(b.text for b in component.iter("binary"))
if binaries != ["emailextract", "emailextract-dask", "emailextractor"]:
    errors.append(f"the metainfo provides {binaries}")

names = [os.path.splitext(os.path.basename(p))[0] for p in pages]
for path, name in zip(pages, names):
    text = open(path, encoding="utf-8").read()
    th = re.search(r'^\.TH \S+ 1 "[^"]*" "emailextractor ([^"]+)"', text, re.M)
    if not th or th.group(1) != version:
        errors.append(f"{path}: the version is {th and th.group(1)!r}, the package's {version!r}")
    see_also = text.split(".SH SEE ALSO", 1)[-1].replace("\\-", "-")
    for other in names:
        if other != name and f".BR {other} (1)" not in see_also:
            errors.append(f"{path}: SEE ALSO does not name {other}(1)")
    if name == "emailextract-dask":
        usage = subprocess.run(["/usr/bin/python3", driver, "--help"], capture_output=True, text=True).stdout
        for option in sorted(set(re.findall(r"(?<![\w-])--?[a-zA-Z][\w-]*", usage))):
            if re.search(re.escape(option.replace("-", "\\-")) + r"(?![\w]|\\-)", text) is None:
                errors.append(f"{path} does not name the driver's option {option}")

for e in errors:
    print("FAIL:", e, file=sys.stderr)
sys.exit(1 if errors else 0)

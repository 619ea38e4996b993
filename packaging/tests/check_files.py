#!/usr/bin/python3
"""The installed desktop files name each other consistently:
check_files.py DESKTOP-ENTRY METAINFO ICON.SVG

The entry's Icon is the icon's file name, a well-formed square SVG; the
metainfo launches the entry by its file name and provides both programs."""
import os
import sys
import xml.etree.ElementTree as ET

desktop, metainfo, icon = sys.argv[1:4]
errors = []

entry = {}
for line in open(desktop, encoding="utf-8"):
    if "=" in line and not line.startswith("#"):
        key, value = line.rstrip("\n").split("=", 1)
        entry[key] = value
icon_name = os.path.splitext(os.path.basename(icon))[0]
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
if binaries != ["emailextract", "emailextractor"]:
    errors.append(f"the metainfo provides {binaries}")

for e in errors:
    print("FAIL:", e, file=sys.stderr)
sys.exit(1 if errors else 0)

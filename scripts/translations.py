#!/usr/bin/env python3
"""The interface's English translations, kept in i18n/ts/<area>_en.ts.

  translations.py update [AREA...]   refresh the .ts files from the sources
                                     (new texts come in unfinished, texts no
                                     longer in the sources are dropped)
  translations.py check              fail when a source text has no finished
                                     English, or a .ts holds a text the
                                     sources no longer have
  translations.py verify TS...       fail when a .ts file holds an unfinished,
                                     empty or still Cyrillic translation (the
                                     build runs it before lrelease)

Russian is the source language of every text. Each area is a set of source
files; its texts go into its own .ts file, so that work on one part of the
interface does not touch another's file.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TS_DIR = os.path.join(ROOT, "i18n", "ts")

# Area -> the source files (globs under the project root) its texts come from.
AREAS = {
    "app": ["app/*.cpp", "app/*.h"],
    "device": ["app/device/*.cpp", "app/device/*.h"],
    "groups": ["app/groups/*.cpp", "app/groups/*.h"],
    "notepad": ["app/notepad/*.cpp", "app/notepad/*.h"],
    "workspace": ["app/workspace/*.cpp", "app/workspace/*.h"],
    "client": ["client/*.cpp", "client/*.h"],
    "host": ["host/*.cpp", "host/*.h"],
    "kelvo": ["cli/*.cpp", "cli/*.h"],
    "token": ["i18n/token_texts.cpp", "i18n/token_texts.h"],
}

# The folders the sources include their headers from.
INCLUDE_FOLDERS = ["app", "app/workspace", "client", "i18n", "cli", "host", "channel/include",
                   "."]

CYRILLIC = re.compile("[\u0400-\u04FF]")


def ts_path(area):
    return os.path.join(TS_DIR, area + "_en.ts")


def sources(area):
    files = []
    for pattern in AREAS[area]:
        files.extend(sorted(glob.glob(os.path.join(ROOT, pattern))))
    return files


def lupdate_tool(explicit):
    for candidate in (explicit, shutil.which("lupdate6"), "/usr/lib/qt6/bin/lupdate",
                      shutil.which("lupdate")):
        if candidate and os.path.exists(candidate):
            return candidate
    sys.exit("translations: lupdate not found (Debian: qt6-l10n-tools)")


def run_lupdate(tool, area, ts, drop_removed):
    files = sources(area)
    if not files:
        return
    # The include folders let lupdate find each class's declaration, and so
    # its namespace: the context tr() looks its English up under at run time.
    includes = []
    for folder in INCLUDE_FOLDERS:
        includes += ["-I", os.path.join(ROOT, folder)]
    command = [tool, "-silent", "-locations", "none", "-source-language", "ru_RU",
               "-target-language", "en_US"] + includes
    if drop_removed:
        command.append("-no-obsolete")
    subprocess.run(command + files + ["-ts", ts], check=True)


def problems(ts):
    """Every message of `ts` whose English is missing, unfinished, empty,
    Cyrillic, or kept for a text the sources no longer have."""
    found = []
    root = ET.parse(ts).getroot()
    if root.find(".//message") is None:
        # An area without a text keeps no file: an empty one would build a
        # translation Qt refuses to load.
        return ["%s: holds no text" % os.path.basename(ts)]
    for context in root.iter("context"):
        name = context.findtext("name", "")
        for message in context.iter("message"):
            source = message.findtext("source", "")
            translation = message.find("translation")
            where = "%s: %s: \"%s\"" % (os.path.basename(ts), name, source)
            if translation is None:
                found.append(where + ": no translation")
                continue
            kind = translation.get("type", "")
            if kind in ("obsolete", "vanished"):
                found.append(where + ": no longer in the sources")
                continue
            if kind == "unfinished":
                found.append(where + ": unfinished")
                continue
            forms = translation.findall("numerusform")
            # The whole text: lupdate writes a control character (a line
            # break's \r) as a <byte/> element inside it.
            texts = (["".join(f.itertext()) for f in forms] if forms
                     else ["".join(translation.itertext())])
            if any(not t.strip() for t in texts):
                found.append(where + ": empty")
            elif any(CYRILLIC.search(t) for t in texts):
                found.append(where + ": still Cyrillic")
    return found


def report(found):
    for line in found:
        print(line, file=sys.stderr)
    return 1 if found else 0


def main(argv):
    lupdate = None
    if len(argv) > 2 and argv[1] == "--lupdate":
        lupdate = argv[2]
        argv = argv[:1] + argv[3:]
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    command, rest = argv[1], argv[2:]
    if command == "verify":
        found = []
        for ts in rest:
            found.extend(problems(ts))
        return report(found)
    if command == "update":
        tool = lupdate_tool(lupdate)
        os.makedirs(TS_DIR, exist_ok=True)
        for area in rest or AREAS:
            ts = ts_path(area)
            run_lupdate(tool, area, ts, drop_removed=True)
            if os.path.exists(ts) and ET.parse(ts).getroot().find(".//message") is None:
                os.remove(ts)  # no text in this area (yet)
        return 0
    if command == "check":
        tool = lupdate_tool(lupdate)
        found = []
        with tempfile.TemporaryDirectory() as scratch:
            for area in AREAS:
                copy = os.path.join(scratch, area + "_en.ts")
                if os.path.exists(ts_path(area)):
                    shutil.copyfile(ts_path(area), copy)
                run_lupdate(tool, area, copy, drop_removed=False)
                if os.path.exists(copy) and (os.path.exists(ts_path(area)) or
                                             ET.parse(copy).getroot().find(".//message")
                                             is not None):
                    found.extend(problems(copy))
        return report(found)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

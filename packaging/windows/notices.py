#!/usr/bin/env python3
"""The third-party notices of tolvar.exe and tolvar.com, made from what the build used.

  notices.py keep SOURCE DEST --source NAME --wintab NAME
      keeps what the notices need from an unpacked Qt source tree: every
      qt_attribution.json with the licence files it names, Qt's LICENSES, the
      wintab headers' origin (added to Debian's source from Wine) and the
      source's name. scripts/qt-windows runs it.

  notices.py make --map LINK-MAP... --own DIR --component NAME|GLOB|SOURCE... --out FILE
      writes THIRD-PARTY-NOTICES.txt for the archives that the linker took
      members from (its map files, one for each program). Each component covers the archives whose
      paths match GLOB, and its notice comes from SOURCE:
        qt:PREFIX        the notices that `keep` left in PREFIX/notices, of the
                         Qt modules linked
        debian:PACKAGE   the copyright file of an installed Debian package
      Archives under DIR are Tolvar's own. An archive that no component covers
      is an error: nothing is linked without its notice.

  notices.py check --map LINK-MAP... --own DIR --component ... --notices FILE
      checks that FILE names every component and Qt module and bundled library
      that the maps show linked.
"""
import argparse
import fnmatch
import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

# Rules that fit the width of the installer's licence page.
RULE = "=" * 40
SUBRULE = "-" * 40
# What Qt's attribution files leave unsaid: the parts that a Windows build never
# compiles, and licence texts that an attribution points to in its prose.
QT_NOTES = json.loads((Path(__file__).parent / "qt-notices.json").read_text())
NOT_BUILT = QT_NOTES["not built for Windows, with the reason"]
EXTRA_LICENCE_FILES = QT_NOTES["licence files that an attribution refers to without naming them"]


def attribution_entries(path):
    """The entries of one qt_attribution.json (an object or a list of them).
    Qt's files hold line breaks inside strings, which strict JSON refuses."""
    data = json.loads(Path(path).read_text(encoding="utf-8"), strict=False)
    return data if isinstance(data, list) else [data]


def licence_files(entry):
    files = entry.get("LicenseFiles") or entry.get("LicenseFile") or []
    return ([files] if isinstance(files, str) else files) + EXTRA_LICENCE_FILES.get(entry["Id"], [])


# ---- keep ----

def keep(source, dest, source_name, wintab_name):
    source, dest = Path(source), Path(dest)
    if dest.exists():
        shutil.rmtree(dest)
    for attribution in sorted((source / "src").rglob("qt_attribution.json")):
        folder = attribution.parent.relative_to(source)
        (dest / folder).mkdir(parents=True, exist_ok=True)
        shutil.copy(attribution, dest / folder)
        for name in (n for e in attribution_entries(attribution) for n in licence_files(e)):
            target = Path(os.path.normpath(dest / folder / name))
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(source / folder / name, target)
    shutil.copytree(source / "LICENSES", dest / "LICENSES")

    wintab = source / "src/3rdparty/wintab"
    header = (wintab / "pktdef.h").read_text(encoding="latin-1")
    copyright = sorted(set(re.findall(r"Copyright \(C\) [^\n]*", header)))
    (dest / "src/3rdparty/wintab").mkdir(parents=True, exist_ok=True)
    shutil.copy("/usr/share/common-licenses/LGPL-2.1", dest / "src/3rdparty/wintab/LGPL-2.1.txt")
    entry = {
        "Id": "wintab",
        "Name": "Wintab headers (wintab.h, pktdef.h) from Wine",
        "QDocModule": "qtgui",
        "QtUsage": "Used in the Windows platform plugin (tablet input). Debian's source leaves "
                   f"them out; these come from {wintab_name}.",
        "Homepage": "https://www.winehq.org",
        "Version": wintab_name.split()[-1],
        "License": "GNU Lesser General Public License v2.1 or later",
        "LicenseId": "LGPL-2.1-or-later",
        "LicenseFile": "LGPL-2.1.txt",
        "Copyright": "\n".join(copyright),
    }
    (dest / "src/3rdparty/wintab/qt_attribution.json").write_text(json.dumps(entry, indent=4) + "\n")
    (dest / "source").write_text(source_name + "\n")


# ---- make and check ----

def linked_archives(map_files):
    """The archives that the linker took at least one member from, for any of the maps."""
    archives = set()
    for map_file in map_files:
        text = Path(map_file).read_text(encoding="utf-8", errors="replace")
        section = text.split("Archive member included", 1)[-1].split("\nDiscarded input sections", 1)[0]
        archives |= {os.path.normpath(m) for m in re.findall(r"^(\S+\.a)\(", section, re.M)}
    return sorted(archives)


class Component:
    def __init__(self, spec):
        self.name, self.glob, source = spec.split("|")
        self.kind, self.arg = source.split(":", 1)
        if self.kind not in ("qt", "debian"):
            sys.exit(f"notices.py: {self.name}: unknown source {source}")

    def covers(self, archive):
        return fnmatch.fnmatch(archive, self.glob)


def qt_modules(archives):
    """The Qt modules linked (libQt6Core.a gives qtcore), and the libraries
    that Qt bundles and builds as archives of their own (libQt6BundledPcre2.a)."""
    names = [re.match(r"libQt6(\w+)\.a$", os.path.basename(a)) for a in archives]
    modules = {"qt" + n.group(1).lower() for n in names if n and not n.group(1).startswith("Bundled")}
    bundled = {n.group(1)[len("Bundled"):] for n in names if n and n.group(1).startswith("Bundled")}
    return modules, bundled


def qt_entries(prefix, modules):
    """The attribution entries of the modules linked, with the folder of each,
    less those of parts that this Windows build never compiles."""
    notices = Path(prefix) / "notices"
    entries = []
    for attribution in sorted(notices.rglob("qt_attribution.json")):
        for entry in attribution_entries(attribution):
            if entry.get("QDocModule") in modules and not entry.get("QtParts") and entry["Id"] not in NOT_BUILT:
                entries.append((attribution.parent, entry))
    return entries


def package_version(package):
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                          check=True, capture_output=True, text=True).stdout


def qt_section(component, archives):
    prefix = Path(component.arg)
    notices = prefix / "notices"
    source = (notices / "source").read_text().strip()
    modules, _ = qt_modules(archives)
    package, version = source.split()
    lines = [
        f"{component.name}: {', '.join(sorted(modules))}",
        "",
        f"Source: Debian's {package} {version}, built as a static library for Windows.",
        f"  apt-get source {package}={version}",
        f"  https://snapshot.debian.org/package/{package}/{version.replace(':', '%3A')}/",
        "Licence: GNU Lesser General Public License version 3 (LGPL-3.0-only), whose",
        "text follows, with the GNU General Public License version 3 that it adds to.",
        "",
        "Qt is linked statically into tolvar.exe. The LGPL lets you replace it: Tolvar's",
        "whole source is public under the MIT licence, and tolvar.exe is rebuilt against",
        "another Qt (a modified one too) with the same commands that built this one:",
        "  scripts/qt-windows builds Qt from the source above into a prefix;",
        "  cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \\",
        "        -DCMAKE_PREFIX_PATH=<your Qt prefix> -DQT_HOST_PATH=/usr \\",
        "        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake",
        "  cmake --build build-windows --target tolvar",
        "(scripts/package-windows does all of it on Debian 12.)",
        "",
        "Qt contains these components, each under its own licence:",
        "",
    ]
    entries = qt_entries(prefix, modules)
    for folder, entry in entries:
        lines += [f"  {entry['Name']} {entry.get('Version', '')}".rstrip() + f" ({entry.get('LicenseId', entry.get('License'))})"]
    for folder, entry in entries:
        lines += ["", SUBRULE, f"{entry['Name']}", ""]
        for key, label in (("Version", "Version"), ("Homepage", "Homepage"), ("QtUsage", "Used"), ("License", "Licence")):
            if entry.get(key):
                lines.append(f"{label}: {' '.join(entry[key].split())}")
        if entry.get("Copyright"):
            lines += ["", *entry["Copyright"].strip().splitlines()]
        for name in licence_files(entry):
            lines += ["", (folder / name).read_text(encoding="utf-8", errors="replace").rstrip()]
    for licence in ("LGPL-3.0-only.txt", "GPL-3.0-only.txt"):
        lines += ["", SUBRULE, f"Qt: {licence[:-4]}", "", (notices / "LICENSES" / licence).read_text().rstrip()]
    return lines


def debian_section(component):
    package = component.arg
    copyright = Path("/usr/share/doc", package, "copyright").read_text(encoding="utf-8", errors="replace")
    return [
        f"{component.name}: Debian's {package} {package_version(package)}",
        "",
        f"Its copyright file, as Debian ships it (/usr/share/doc/{package}/copyright):",
        "",
        copyright.rstrip(),
    ]


def covered(archives, components, own):
    """Each component with the archives it covers; exits when one is not covered.
    The linker runs in the build folder (OWN), and names the archives that the
    build made by paths relative to it."""
    own = os.path.normpath(own) + os.sep
    uses = {c.name: [] for c in components}
    for archive in archives:
        if os.path.normpath(os.path.join(own, archive)).startswith(own):
            continue
        component = next((c for c in components if c.covers(archive)), None)
        if component is None:
            sys.exit(f"notices.py: {archive} is linked, but no component covers it")
        uses[component.name].append(archive)
    return [(c, uses[c.name]) for c in components if uses[c.name]]


def make(args):
    components = [Component(spec) for spec in args.component]
    archives = linked_archives(args.map)
    lines = [
        "Third-party notices of tolvar.exe and tolvar.com",
        "",
        "tolvar.exe is Tolvar (MIT licence, see LICENSE.txt) linked into one program",
        "with the components below; tolvar.com, its console companion, contains parts",
        "of the mingw-w64 and GCC runtimes only. Their licences ask for these notices",
        "to go with them.",
        "",
    ]
    sections = covered(archives, components, args.own)
    lines += [f"  {c.name}" for c, _ in sections]
    for component, used in sections:
        lines += ["", RULE]
        lines += qt_section(component, used) if component.kind == "qt" else debian_section(component)
    Path(args.out).write_text("\n".join(lines) + "\n", encoding="utf-8")


def check(args):
    components = [Component(spec) for spec in args.component]
    archives = linked_archives(args.map)
    text = Path(args.notices).read_text(encoding="utf-8")
    problems = []
    for component, used in covered(archives, components, args.own):
        if f"\n{RULE}\n{component.name}: " not in text:
            problems.append(f"no section for {component.name}, which covers {used[0]}")
        if component.kind == "debian" and f"Debian's {component.arg} {package_version(component.arg)}" not in text:
            problems.append(f"{component.name}: the version of {component.arg} is not named")
        if component.kind == "qt":
            modules, bundled = qt_modules(used)
            heading = text.split(f"\n{RULE}\n{component.name}: ", 1)[-1].split("\n", 1)[0]
            problems += [f"Qt module {m} is linked but not named" for m in modules if m not in heading.split(", ")]
            # A bundled library's notice is the attribution whose Id it starts
            # (libQt6BundledZLIB.a is "zlib", libQt6BundledHarfbuzz.a "harfbuzz-ng").
            noticed = [entry for _, entry in qt_entries(component.arg, modules)
                       if f"\n{SUBRULE}\n{entry['Name']}\n" in text]
            problems += [f"{b}, bundled with Qt, is linked but has no notice" for b in bundled
                         if not any(entry["Id"].lower().startswith(b.lower()) for entry in noticed)]
            problems += [f"{entry['Name']} has no notice" for _, entry in qt_entries(component.arg, modules)
                         if entry not in noticed]
    if not archives:
        problems.append(f"{', '.join(args.map)} name no archive")
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


def main():
    parser = argparse.ArgumentParser()
    verbs = parser.add_subparsers(dest="verb", required=True)
    k = verbs.add_parser("keep")
    k.add_argument("source")
    k.add_argument("dest")
    k.add_argument("--source", dest="source_name", required=True)
    k.add_argument("--wintab", required=True)
    for name in ("make", "check"):
        v = verbs.add_parser(name)
        v.add_argument("--map", action="append", required=True)
        v.add_argument("--own", required=True)
        v.add_argument("--component", action="append", required=True)
        v.add_argument("--out" if name == "make" else "--notices", required=True)
    args = parser.parse_args()
    if args.verb == "keep":
        keep(args.source, args.dest, args.source_name, args.wintab)
    else:
        (make if args.verb == "make" else check)(args)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the legal texts of the settings window as a C++ source: the licences of the interface typefaces,
LibRaw and the lens database, read from the packages' own copyright files, and the list of the Debian packages
the program is built with (name, version, a dash and its licence), asked of dpkg-query when the build is set
up."""
import os
import subprocess
import sys

out_path, npm_dir = sys.argv[1], sys.argv[2]

# Packages whose libraries or data the program is built with.
PACKAGES = [
    "libtbb12", "libtbbmalloc2", "liblcms2-2", "zlib1g", "libicu72", "libjpeg62-turbo", "libpng16-16", "libtiff6",
    "libwebp7", "libwebpdemux2", "libwebpmux3", "libraw20", "libsqlite3-0", "libcurl4", "libssl3",
    "nlohmann-json3-dev", "liblensfun-data-v1", "libvulkan1", "libshaderc1", "libspirv-cross-c-shared0",
    "libglfw3", "libimgui-dev", "libstb0", "libfreetype6", "libgl1", "libx11-6", "libxtst6", "fonts-inter",
    "libvips42", "libglib2.0-0", "libstdc++6", "libgcc-s1", "libc6", "libbrotli1", "libharfbuzz0b",
    "libexpat1", "libzstd1", "liblzma5", "libdeflate0", "libjbig0", "liblerc4", "libgomp1",
]


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def first_licence(copyright_text):
    for line in copyright_text.splitlines():
        if line.startswith("License:"):
            return line[len("License:"):].strip()
    return "see its copyright file"


def installed(pkg):
    try:
        r = subprocess.run(["dpkg-query", "-W", "-f=${Status}\t${Version}", pkg], capture_output=True, text=True)
    except OSError:
        return None
    if r.returncode != 0 or "install ok installed" not in r.stdout:
        return None
    return r.stdout.split("\t", 1)[1]


lines = []
for pkg in PACKAGES:
    version = installed(pkg)
    if version is None:
        continue
    licence = first_licence(read(f"/usr/share/doc/{pkg}/copyright"))
    lines.append(f"{pkg} {version} - {licence}")
packages = "\n".join(lines) + "\n"

font = (read(os.path.join(npm_dir, "@ibm/plex/LICENSE.txt")) or read(os.path.join(npm_dir, "@ibm/plex/LICENSE"))
        or read("/usr/share/doc/fonts-inter/copyright"))
font_keys = read("/usr/share/doc/fonts-inter/copyright")
icons = read(os.path.join(npm_dir, "@phosphor-icons/web/LICENSE")) or read(os.path.join(npm_dir, "@phosphor-icons/web/LICENSE.txt"))
if icons:
    font_keys = font_keys + "\n\n" + icons
libraw = read("/usr/share/doc/libraw-dev/copyright") or read("/usr/share/doc/libraw20/copyright")
lensfun = read("/usr/share/doc/liblensfun-data-v1/copyright")


def literal(name, text):
    # Raw string literals in pieces, so that no compiler limit on one literal's length is reached.
    chunks = [text[i:i + 8000] for i in range(0, len(text), 8000)] or [""]
    body = "\n".join('R"KLT(' + c + ')KLT"' for c in chunks)
    return f"std::string_view {name}() {{\n  static const char text[] =\n{body};\n  return {{text, sizeof text - 1}};\n}}\n"


src = "// Generated when the build is set up; do not edit.\n#include \"dialogs/settings_window_legal.h\"\n\nnamespace legal {\n"
src += literal("font_licence", font)
src += literal("keys_font_licence", font_keys)
src += literal("libraw_licence", libraw)
src += literal("lensfun_licence", lensfun)
src += literal("package_list", packages)
src += "}  // namespace legal\n"
old = read(out_path)
if old != src:
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(src)

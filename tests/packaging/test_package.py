"""The Debian package: what it holds and how, and that it installs and runs.

Reads the package that TREVALON_PACKAGE names (scripts/build-deb makes it):
its control fields and contents as dpkg-deb lists them, its desktop entry
and AppStream metainfo through their validators, its manual pages and the
machine-wide configuration file. Then unpacks it with `dpkg -x` into a fresh
folder and runs the installed tools from there, a render among them, which
must draw exactly what the build's own render draws.

TREVALON_BINARY_DIR names the build folder whose make-recording and
trevalon-render the render is checked against.
"""

import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

PACKAGE = os.environ.get("TREVALON_PACKAGE", "")
BINARY_DIR = os.environ.get("TREVALON_BINARY_DIR", "")
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

PROGRAMS = ("trevalon-studio", "trplay", "trevalon-gps", "trevalon-render")
MAN_PAGES = ("trevalon-studio", "trevalon-render", "trevalon-gps", "trplay")
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
METAINFO = "usr/share/metainfo/com.trevalon.studio.metainfo.xml"
DESKTOP = "usr/share/applications/trevalon-studio.desktop"


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
        return re.search(r"project\(\w+ VERSION ([0-9.]+)", f.read()).group(1)


def listing(package):
    """path -> (mode text, owner, link target or None), paths without './'."""
    entries = {}
    for line in run(["dpkg-deb", "--contents", package], check=True).stdout.splitlines():
        fields = line.split(None, 5)
        mode, owner, name = fields[0], fields[1], fields[5]
        target = None
        if " -> " in name:
            name, target = name.split(" -> ", 1)
        entries[name[2:].rstrip("/")] = (mode, owner, target)
    entries.pop("", None)
    return entries


def control(package):
    fields, key = {}, None
    text = run(["dpkg-deb", "--field", package], check=True).stdout
    for line in text.splitlines():
        if line[:1] in (" ", "\t") and key:
            fields[key] += "\n" + line.strip()
        else:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


def root_keys(text):
    """The key=value lines before the first [group] of a configuration file."""
    keys = {}
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("["):
            break
        if line and not line.startswith("#") and "=" in line:
            k, _, v = line.partition("=")
            keys[k.strip()] = v.strip()
    return keys


def frame_sums(movie):
    out = run(
        ["ffmpeg", "-v", "error", "-i", movie, "-map", "0:v", "-f", "framemd5", "-"],
        check=True,
    ).stdout
    return [line.rsplit(",", 1)[1].strip() for line in out.splitlines() if not line.startswith("#")]


@unittest.skipUnless(PACKAGE, "TREVALON_PACKAGE not set (scripts/build-deb makes the package)")
class PackageContents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.entries = listing(PACKAGE)
        cls.fields = control(PACKAGE)
        cls.tree = tempfile.mkdtemp(prefix="trevalon-deb-")
        subprocess.run(["dpkg-deb", "--extract", PACKAGE, cls.tree], check=True)
        cls.control_dir = tempfile.mkdtemp(prefix="trevalon-deb-control-")
        subprocess.run(["dpkg-deb", "--control", PACKAGE, cls.control_dir], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tree, ignore_errors=True)
        shutil.rmtree(cls.control_dir, ignore_errors=True)

    def unpacked(self, path):
        return os.path.join(self.tree, path)

    def test_lintian_finds_no_warning(self):
        # build-deb fails only on errors; a warning is a finding too. (The
        # messages keep their wording, which the service's users know, so
        # lintian's spelling notes on them are not counted.)
        r = run(["lintian", "--tag-display-limit", "0", PACKAGE])
        tags = [line for line in r.stdout.splitlines() if line.startswith(("E:", "W:"))]
        self.assertEqual(tags, [])

    def test_the_control_fields_name_this_build_and_computed_dependencies(self):
        f = self.fields
        self.assertEqual(f["Package"], "trevalon-studio")
        self.assertEqual(f["Version"], project_version())
        arch = run(["dpkg", "--print-architecture"], check=True).stdout.strip()
        self.assertEqual(f["Architecture"], arch)
        self.assertEqual(
            os.path.basename(PACKAGE), f"trevalon-studio_{f['Version']}_{arch}.deb"
        )
        self.assertRegex(f["Maintainer"], r"^[^<>]+ <[^@<>]+@[^@<>]+>$")
        depends = [d.strip() for d in f["Depends"].split(",")]
        names = {d.split()[0] for d in depends}
        # What dpkg-shlibdeps found in the programs, with the versions their
        # symbols need, and the font packages the skins' fonts live in.
        for needed in ("libc6", "libwxgtk3.2-1", "libavcodec59", "libsdl2-2.0-0", "libcurl4"):
            self.assertIn(needed, names)
        self.assertTrue(any("(>= " in d for d in depends))
        self.assertIn("fonts-liberation", names)
        self.assertIn("fonts-dejavu-core", names)

    def test_paths_and_modes(self):
        e = self.entries
        for path, (mode, owner, _) in e.items():
            self.assertEqual(owner, "root/root", path)
            self.assertTrue(path.startswith(("usr/", "etc/")) or path in ("usr", "etc"), path)
            if not mode.startswith("l"):
                # Nothing writable but by its owner.
                self.assertNotIn("w", mode[5] + mode[8], path)
            if mode.startswith("d"):
                self.assertEqual(mode, "drwxr-xr-x", path)
        for program in PROGRAMS:
            self.assertEqual(e[f"usr/lib/trevalon/{program}"][0], "-rwxr-xr-x", program)
        # The launcher, and links to the tools in the program folder.
        self.assertEqual(e["usr/bin/trevalon-studio"][0], "-rwxr-xr-x")
        for tool in ("trevalon-gps", "trevalon-render", "trplay"):
            mode, _, target = e[f"usr/bin/{tool}"]
            self.assertTrue(mode.startswith("l"), tool)
            self.assertEqual(target, f"../lib/trevalon/{tool}")
        for skin in ("ITA", "Speedo", "Minimal", "Tour"):
            self.assertEqual(e[f"usr/lib/trevalon/skins/{skin}/layout.xml"][0], "-rw-r--r--")
            self.assertEqual(e[f"usr/lib/trevalon/skins/{skin}/screenshot.png"][0], "-rw-r--r--")
        for size in ICON_SIZES:
            icon = f"usr/share/icons/hicolor/{size}x{size}/apps/trevalon-studio.png"
            self.assertEqual(e[icon][0], "-rw-r--r--", icon)
        for path in (DESKTOP, METAINFO, "etc/trevalon.conf",
                     "usr/share/doc/trevalon-studio/copyright",
                     "usr/share/doc/trevalon-studio/changelog.gz"):
            self.assertEqual(e[path][0], "-rw-r--r--", path)
        # Nothing of the build that is not the program: no tests, benchmarks
        # or developer tools.
        for path in e:
            self.assertNotRegex(path, r"(_test|_tests|_bench|make-recording|skin-build|\.pictures)")

    def test_the_skins_fonts_are_the_font_packages(self):
        fonts = {p: t for p, (m, _, t) in self.entries.items() if p.endswith(".ttf")}
        self.assertTrue(fonts)
        for path, target in fonts.items():
            self.assertIsNotNone(target, path)  # a link, not a copy
            resolved = os.path.normpath(os.path.join("/", os.path.dirname(path), target))
            self.assertTrue(resolved.startswith("/usr/share/fonts/"), resolved)
            self.assertTrue(os.path.isfile(resolved), resolved)

    def test_the_machine_configuration_is_a_conffile_with_the_installed_version(self):
        with open(os.path.join(self.control_dir, "conffiles")) as f:
            self.assertEqual(f.read().split(), ["/etc/trevalon.conf"])
        with open(self.unpacked("etc/trevalon.conf")) as f:
            text = f.read()
        self.assertEqual(root_keys(text), {"trstudio-version": self.fields["Version"]})
        self.assertIn("\n[installation]\n", text)
        # The installation settings are there to be set, none is set.
        after = text.split("[installation]", 1)[1]
        settings = [l for l in after.splitlines() if l.strip() and not l.startswith("#")]
        self.assertEqual(settings, [])
        for key in ("service_url", "support_address", "firmware_url", "package_folder"):
            self.assertIn(f"#{key}=", after)

    def test_the_desktop_entry_and_the_metainfo_validate(self):
        r = run(["desktop-file-validate", self.unpacked(DESKTOP)])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout.strip(), "")
        r = run(["appstreamcli", "validate", "--no-net", self.unpacked(METAINFO)])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(self.unpacked(METAINFO)) as f:
            metainfo = f.read()
        self.assertIn(f'<launchable type="desktop-id">{os.path.basename(DESKTOP)}</launchable>',
                      metainfo)
        self.assertIn(f'<release version="{self.fields["Version"]}"', metainfo)
        for program in ("trevalon-studio", "trevalon-render", "trevalon-gps", "trplay"):
            self.assertIn(f"<binary>{program}</binary>", metainfo)
            self.assertIn(f"usr/bin/{program}", self.entries)

    def test_a_manual_page_for_each_command(self):
        for page in MAN_PAGES:
            path = f"usr/share/man/man1/{page}.1.gz"
            self.assertEqual(self.entries[path][0], "-rw-r--r--", path)
            with gzip.open(self.unpacked(path), "rt") as f:
                text = f.read()
            self.assertRegex(text, rf'\.TH "{re.escape(page)}" "1"')
            self.assertRegex(text, rf"\.SH NAME\n\.P\n{re.escape(page)} - \S")
            # man reads it without complaint.
            r = run(["man", "--warnings", "-l", "-Tutf8", self.unpacked(path)],
                    env={**os.environ, "MANPAGER": "cat", "MANWIDTH": "80"})
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stderr.strip(), "", page)
            shown = re.sub(".\b", "", r.stdout)  # without the bold overstrikes
            self.assertIn("\nSYNOPSIS\n", shown)
            self.assertIn(f"{page}(1)", shown.splitlines()[0])


@unittest.skipUnless(PACKAGE, "TREVALON_PACKAGE not set (scripts/build-deb makes the package)")
@unittest.skipUnless(BINARY_DIR, "TREVALON_BINARY_DIR not set")
class InstalledTools(unittest.TestCase):
    """The tools run from a `dpkg -x` tree, not from the build."""

    @classmethod
    def setUpClass(cls):
        cls.tree = tempfile.mkdtemp(prefix="trevalon-installed-")
        subprocess.run(["dpkg", "-x", PACKAGE, cls.tree], check=True)
        # dpkg -x installs no dependencies: the system's font folder stands
        # in for the font packages the skins' fonts link into.
        os.symlink("/usr/share/fonts", os.path.join(cls.tree, "usr/share/fonts"))
        cls.work = tempfile.mkdtemp(prefix="trevalon-installed-work-")
        # Nothing of the build's environment may lead the tools back to it.
        cls.env = {k: v for k, v in os.environ.items() if not k.startswith("TREVALON_")}
        cls.env["XDG_DATA_HOME"] = os.path.join(cls.work, "data")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tree, ignore_errors=True)
        shutil.rmtree(cls.work, ignore_errors=True)

    def tool(self, name, *args):
        return run([os.path.join(self.tree, "usr/bin", name), *args], env=self.env, cwd=self.work)

    def recording(self, name, seconds, size):
        path = os.path.join(self.work, name)
        subprocess.run(
            [os.path.join(BINARY_DIR, "program", "make-recording"), path,
             "--seconds", str(seconds), "--size", size],
            check=True, capture_output=True,
        )
        return path

    def test_every_link_resolves_inside_the_tree(self):
        for folder, dirs, files in os.walk(self.tree):
            for name in dirs + files:
                path = os.path.join(folder, name)
                if os.path.islink(path) and path != os.path.join(self.tree, "usr/share/fonts"):
                    self.assertTrue(os.path.exists(path), path)
                    target = os.readlink(path)
                    self.assertFalse(os.path.isabs(target), path)

    def test_the_programs_lean_on_nothing_of_the_build(self):
        for program in PROGRAMS:
            path = os.path.join(self.tree, "usr/lib/trevalon", program)
            dynamic = run(["readelf", "--dynamic", path], check=True).stdout
            self.assertNotIn("RUNPATH", dynamic, program)
            self.assertNotIn("RPATH", dynamic, program)
            symbols = run(["readelf", "--syms", path], check=True).stdout
            self.assertNotIn(".symtab", symbols, program)  # stripped

    def test_help_of_the_command_line_tools(self):
        # Also the studio and the player, without a display: help is
        # printed, and no window is opened.
        env = {k: v for k, v in self.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for name in ("trevalon-gps", "trevalon-render", "trevalon-studio", "trplay"):
            r = run([os.path.join(self.tree, "usr/bin", name), "--help"], env=env,
                    cwd=self.work, timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertTrue(r.stdout.startswith(f"usage: {name} "), r.stdout)

    def test_a_track_summary(self):
        movie = self.recording("track.trm", 3, "small")
        r = self.tool("trevalon-gps", "summary", movie[:-4] + ".gps", "--json")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout, r'"rmc_count": ?3\b')

    def test_a_render_draws_what_the_builds_render_draws(self):
        movie = self.recording("ride.trm", 1, "848x480")
        installed = os.path.join(self.work, "installed")
        built = os.path.join(self.work, "built")
        os.makedirs(installed)
        os.makedirs(built)
        r = self.tool("trevalon-render", movie, "--skin", "Minimal", "--out", installed)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("100.0%", r.stderr)
        r = run([os.path.join(BINARY_DIR, "program", "trevalon-render"), movie,
                 "--skin", "Minimal", "--out", built], env=self.env)
        self.assertEqual(r.returncode, 0, r.stderr)
        ours = frame_sums(os.path.join(installed, "ride.mov"))
        self.assertEqual(len(ours), 30)
        # The skin's pictures and fonts came from the installed tree: a
        # missing font or picture would draw something else.
        self.assertEqual(ours, frame_sums(os.path.join(built, "ride.mov")))
        # And an unknown skin is refused there as in the build.
        r = self.tool("trevalon-render", movie, "--skin", "Nope", "--out", installed)
        self.assertEqual(r.returncode, 2)


if __name__ == "__main__":
    unittest.main()

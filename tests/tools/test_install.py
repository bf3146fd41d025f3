"""The installed layout: program folder, launcher, menu entry and icons.

Installs the finished build into a temporary prefix with `cmake --install`
and checks what a desktop needs to list and start the studio.
"""

import configparser
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

BINARY_DIR = os.environ.get("TREVALON_BINARY_DIR", "")
PROGRAM_DIR = os.environ.get("TREVALON_INSTALL_PROGRAM_DIR", "lib/trevalon")
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


@unittest.skipUnless(BINARY_DIR, "TREVALON_BINARY_DIR not set")
class InstalledLayout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="trevalon-install-")
        subprocess.run(
            ["cmake", "--install", BINARY_DIR, "--prefix", cls.prefix],
            check=True,
            stdout=subprocess.DEVNULL,
        )

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_the_studio_sits_in_the_program_folder(self):
        studio = self.path(PROGRAM_DIR, "trevalon-studio")
        self.assertTrue(os.path.isfile(studio))
        self.assertTrue(os.access(studio, os.X_OK))

    def test_the_launcher_finds_the_studio_also_through_a_link(self):
        launcher = self.path("bin", "trevalon-studio")
        self.assertTrue(os.access(launcher, os.X_OK))
        # A copy of the launcher beside it that prints the program it would
        # start instead of starting it, called through a link from elsewhere
        # (as packaging tools and users make): it has to lead to the same
        # program folder.
        with open(launcher) as f:
            script = f.read()
        self.assertIn('exec "', script)
        probe = self.path("bin", "probe")
        with open(probe, "w") as f:
            f.write(script.replace('exec "', 'printf "%s\\n" "', 1))
        os.chmod(probe, 0o755)
        link_dir = tempfile.mkdtemp(prefix="trevalon-link-")
        try:
            link = os.path.join(link_dir, "studio")
            os.symlink(probe, link)
            target = subprocess.run(
                [link], check=True, capture_output=True, text=True
            ).stdout.strip()
        finally:
            shutil.rmtree(link_dir, ignore_errors=True)
            os.remove(probe)
        self.assertEqual(
            os.path.realpath(target),
            os.path.realpath(self.path(PROGRAM_DIR, "trevalon-studio")),
        )

    def test_the_tools_have_links_beside_the_launcher(self):
        for tool in ("trevalon-gps", "trevalon-render", "trplay"):
            link = self.path("bin", tool)
            self.assertTrue(os.path.islink(link), tool)
            self.assertFalse(os.path.isabs(os.readlink(link)), tool)
            self.assertEqual(
                os.path.realpath(link), os.path.realpath(self.path(PROGRAM_DIR, tool))
            )

    def test_the_movie_helper_sits_beside_trevalon_gps(self):
        # trevalon-gps runs it from its own folder to read a movie's track.
        helper = self.path(PROGRAM_DIR, "trevalon-gps-movie")
        self.assertTrue(os.access(helper, os.X_OK))
        r = subprocess.run([helper], capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 2)
        self.assertTrue(r.stderr.startswith("usage: trevalon-gps-movie"), r.stderr)

    def test_every_program_answers_help_on_the_terminal(self):
        # Without a display, as in a terminal over ssh: help needs no window,
        # and the studio must not start (nor the player take "--help" for a
        # movie's name).
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for program in ("trevalon-studio", "trplay", "trevalon-gps", "trevalon-render"):
            for option in ("--help",) if program.startswith("trevalon-") else ("--help", "-h"):
                r = subprocess.run([self.path("bin", program), option], env=env,
                                   capture_output=True, text=True, timeout=60)
                self.assertEqual(r.returncode, 0, f"{program} {option}: {r.stderr}")
                self.assertTrue(r.stdout.startswith(f"usage: {program}"), r.stdout)
                self.assertEqual(r.stderr, "", program)

    def test_the_skins_fonts_link_to_the_systems_fonts(self):
        fonts = []
        for folder, _, files in os.walk(self.path(PROGRAM_DIR, "skins")):
            fonts += [os.path.join(folder, f) for f in files if f.endswith(".ttf")]
        self.assertTrue(fonts)
        for font in fonts:
            self.assertTrue(os.path.islink(font), font)
            self.assertTrue(os.path.realpath(font).startswith("/usr/share/fonts/"), font)
            self.assertTrue(os.path.isfile(font), font)

    def test_a_direct_installation_leaves_the_machine_configuration_alone(self):
        # Only a staged installation (DESTDIR, as the package is made) gets
        # the machine-wide file; nothing is written outside the prefix.
        self.assertFalse(os.path.exists(self.path("etc")))
        stage = tempfile.mkdtemp(prefix="trevalon-stage-")
        try:
            subprocess.run(
                ["cmake", "--install", BINARY_DIR, "--prefix", "/usr"],
                check=True,
                stdout=subprocess.DEVNULL,
                env={**os.environ, "DESTDIR": stage},
            )
            with open(os.path.join(stage, "etc", "trevalon.conf")) as f:
                self.assertIn("\ntrstudio-version=", f.read())
        finally:
            shutil.rmtree(stage, ignore_errors=True)

    def test_the_menu_entry_names_the_launcher_and_the_icon(self):
        entry_path = self.path("share", "applications", "trevalon-studio.desktop")
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(entry_path)
        d = entry["Desktop Entry"]
        self.assertEqual(d["Type"], "Application")
        self.assertEqual(d["Name"], "Trevalon Studio")
        self.assertEqual(d["Terminal"], "false")
        self.assertTrue(os.path.isfile(self.path("bin", d["Exec"].split()[0])))
        self.assertTrue(d["Categories"].endswith(";"))
        icon = d["Icon"]
        for size in ICON_SIZES:
            png = self.path(
                "share", "icons", "hicolor", f"{size}x{size}", "apps", icon + ".png"
            )
            self.assertEqual(png_size(png), (size, size), png)


if __name__ == "__main__":
    unittest.main()

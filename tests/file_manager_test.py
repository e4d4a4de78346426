"""The file managers' menu entries, each read as its file manager reads it and
run as its file manager runs it: all selected items go to one tavrel, as one
drop, after `--`, with no shell in between.

    file_manager_test.py TAVREL_BINARY ENTRY_FOLDER

GNOME Files: python3 compiles the nautilus-python extension; loaded with a
stand-in for gi.repository.Nautilus, its menu item's activate starts the
command. Nemo, FileManager-Actions (Caja) and KDE: the files parse as GLib key
files (GKeyFile is what those file managers read them with), their selection
fields cover files and folders, and Exec, expanded as each expands it, starts
the command. Every command then runs the real program offscreen on a fixture
whose names have spaces and a leading '-', and both selected items must be
stripped by that one program.
"""

import importlib.util
import os
import py_compile
import subprocess
import sys
import tempfile
import time
import types
import unittest

try:
    from gi.repository import GLib
except ImportError:
    print("SKIPPED: python3-gi is not installed (script/bootstrap test installs it)")
    sys.exit(77)

TAVREL = os.path.abspath(sys.argv[1])
ENTRIES = os.path.abspath(sys.argv[2])
MARK = b"\xef\xbb\xbf"


def key_file(name):
    keys = GLib.KeyFile()
    keys.load_from_file(os.path.join(ENTRIES, name), GLib.KeyFileFlags.NONE)
    return keys


def nemo_quote_double(path):
    # Nemo's Quote=double: the path in double quotes, \ " ` $ escaped.
    for c in '\\"`$':
        path = path.replace(c, "\\" + c)
    return '"' + path + '"'


def expand_exec(exec_line, token, joined):
    """Exec with its file-list token replaced as one string, split as GLib splits."""
    ok, argv = GLib.shell_parse_argv(exec_line.replace(token, joined))
    assert ok
    return argv


class Fixture:
    """A folder with the two items a user selects, one a file whose name has a
    space and begins with '-', one a folder with a space holding a marked file;
    and a bin folder where `tavrel` is the program under test."""

    def __init__(self):
        self._dir = tempfile.TemporaryDirectory(prefix="tavrel-fm-")
        root = self._dir.name
        self.bin = os.path.join(root, "bin")
        os.mkdir(self.bin)
        os.symlink(TAVREL, os.path.join(self.bin, "tavrel"))
        self.file = os.path.join(root, "-选中 的 'a' \"b\" $x.txt")
        self.folder = os.path.join(root, "文件 夹")
        self.inner = os.path.join(self.folder, "乙.txt")
        self.plain = os.path.join(root, "plain.txt")
        os.mkdir(self.folder)
        for path, content in [(self.file, MARK + b"a"), (self.inner, MARK + b"b"),
                              (self.plain, b"plain")]:
            with open(path, "wb") as f:
                f.write(content)
        self.selection = [self.file, self.folder]
        self.env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ.get("PATH", ""),
                        QT_QPA_PLATFORM="offscreen")

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def stripped(self):
        return self.read(self.file) == b"a" and self.read(self.inner) == b"b"

    def close(self):
        self._dir.cleanup()


class FileManagers(unittest.TestCase):
    def setUp(self):
        self.fixture = Fixture()
        self.addCleanup(self.fixture.close)

    def expect_one_drop_of_both(self, process):
        """The one program started strips both items; waits on the files, with a
        bound that only ends a program that never gets there."""
        try:
            deadline = time.monotonic() + 120
            while not self.fixture.stripped() and time.monotonic() < deadline:
                self.assertIsNone(process.poll(), "tavrel ended before stripping")
                time.sleep(0.05)
            self.assertTrue(self.fixture.stripped(), "both selected items stripped")
            self.assertEqual(self.fixture.read(self.fixture.plain), b"plain")
        finally:
            process.terminate()
            process.wait()

    def run_argv(self, argv):
        self.assertEqual(argv, ["tavrel", "--", *self.fixture.selection])
        self.expect_one_drop_of_both(subprocess.Popen(argv, env=self.fixture.env))

    def test_key_file_entries(self):
        cases = [
            # file, group, selection fields, how the file manager joins the paths
            ("tavrel-strip-bom.nemo_action", "Nemo Action",
             {"Selection": "notnone", "Extensions": "any;", "Quote": "double"},
             lambda paths: " ".join(nemo_quote_double(p) for p in paths)),
            ("tavrel-strip-bom-fma.desktop", "X-Action-Profile local-files",
             {"MimeTypes": "all/all;", "SelectionCount": ">0", "Schemes": "file;"},
             lambda paths: " ".join(GLib.shell_quote(p) for p in paths)),
            ("tavrel-strip-bom.desktop", "Desktop Action StripBom", {},
             lambda paths: " ".join(GLib.shell_quote(p) for p in paths)),
        ]
        for name, group, fields, join in cases:
            with self.subTest(name):
                self.setUp()  # a fresh fixture for each entry
                keys = key_file(name)
                self.assertEqual(keys.get_string(group, "Name"), "去除 UTF-8 BOM")
                for key, value in fields.items():
                    self.assertEqual(keys.get_string(group, key), value, key)
                exec_line = keys.get_string(group, "Exec")
                self.assertEqual(exec_line, "tavrel -- %F")
                self.run_argv(expand_exec(exec_line, "%F", join(self.fixture.selection)))
        fma = key_file("tavrel-strip-bom-fma.desktop")
        self.assertEqual(fma.get_string("Desktop Entry", "Type"), "Action")
        self.assertEqual(fma.get_string_list("Desktop Entry", "Profiles"), ["local-files"])
        kde = key_file("tavrel-strip-bom.desktop")
        self.assertEqual(kde.get_string_list("Desktop Entry", "MimeType"),
                         ["all/allfiles", "inode/directory"])

    def test_nautilus_extension(self):
        source = os.path.join(ENTRIES, "tavrel-strip-bom.py")
        py_compile.compile(source, cfile=os.path.join(self.fixture.bin, "x.pyc"), doraise=True)

        # The part of Nautilus' API the extension uses.
        class MenuItem:
            def __init__(self, **properties):
                self.properties = properties
                self.handlers = []

            def connect(self, signal, handler, *data):
                self.handlers.append((signal, handler, data))

            def activate(self):
                for signal, handler, data in self.handlers:
                    if signal == "activate":
                        handler(self, *data)

        nautilus = types.ModuleType("gi.repository.Nautilus")
        nautilus.MenuItem = MenuItem
        nautilus.MenuProvider = type("MenuProvider", (), {})
        sys.modules["gi.repository.Nautilus"] = nautilus
        self.addCleanup(sys.modules.pop, "gi.repository.Nautilus")
        spec = importlib.util.spec_from_file_location("tavrel_strip_bom", source)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)

        def selected(path):
            location = types.SimpleNamespace(get_path=lambda: path)
            return types.SimpleNamespace(get_location=lambda: location)

        extension = module.TavrelStripBom()
        files = [selected(p) for p in self.fixture.selection]
        remote = files + [selected(None)]
        self.assertEqual(extension.get_file_items(remote), [], "a remote item: no entry")
        self.assertEqual(extension.get_file_items(None, []), [], "nothing selected: no entry")
        (item,) = extension.get_file_items(files)  # Nautilus 43 and later
        self.assertEqual(len(extension.get_file_items(None, files)), 1)  # earlier ones
        self.assertEqual(item.properties["label"], "去除 UTF-8 BOM")

        started = []
        real_popen = subprocess.Popen

        def popen(argv, **options):
            started.append(list(argv))
            options.setdefault("env", self.fixture.env)
            return real_popen(argv, **options)

        module.subprocess.Popen = popen
        self.addCleanup(setattr, module.subprocess, "Popen", real_popen)
        item.activate()
        self.assertEqual(started, [["tavrel", "--", *self.fixture.selection]])
        (process,) = extension._windows
        self.expect_one_drop_of_both(process)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

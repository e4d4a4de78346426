# GNOME Files (Nautilus) menu entry for selected files and folders, loaded by
# nautilus-python: hands all of them to one Tavrel window as one drop, as
# `tavrel -- PATH...` on the command line does. No shell runs in between, so
# any name reaches Tavrel as it is.
import subprocess

from gi.repository import GObject, Nautilus

LABEL = "去除 UTF-8 BOM"


class TavrelStripBom(GObject.GObject, Nautilus.MenuProvider):
    def __init__(self):
        super().__init__()
        self._windows = []

    # Nautilus 43 and later pass (files); earlier ones (window, files).
    def get_file_items(self, *args):
        paths = [f.get_location().get_path() for f in args[-1]]
        # Files Tavrel cannot open by a local path (a remote folder without
        # a local mount) get no entry.
        if not paths or None in paths:
            return []
        item = Nautilus.MenuItem(
            name="TavrelStripBom::Strip",
            label=LABEL,
            tip="把选中的文件和文件夹交给 Tavrel",
        )
        item.connect("activate", self._activate, paths)
        return [item]

    def _activate(self, _item, paths):
        # Reap the windows closed since the last time, so none stays a zombie.
        self._windows = [w for w in self._windows if w.poll() is None]
        self._windows.append(
            subprocess.Popen(["tavrel", "--", *paths], start_new_session=True)
        )

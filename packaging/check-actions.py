#!/usr/bin/env python3
"""Checks the installed file-manager actions of Kelvo Cipher under an
install prefix (an unpacked package's usr/):

    packaging/check-actions.py <prefix> <application id>

- Dolphin's service menus (share/kio/servicemenus) and Nemo's actions
  (share/nemo/actions): each a key file with the documented keys, the
  English and Russian names, `kelvo_cipher --encrypt %F` or `--decrypt %F`,
  encrypting offered on all files and folders, decrypting on
  application/x-kelvo-crypt, and the application's icon;
- the Files (Nautilus) extension (share/nautilus-python/extensions): it
  compiles, and loaded over a stand-in of nautilus-python's GObject
  interface (no Nautilus needed), it offers encrypting on local files and
  folders, decrypting too when every chosen file is of the encrypted type,
  nothing on remote files, in English or Russian by the locale, and an
  activated item starts kelvo_cipher with the option and the paths.

Prints each failure; exits 1 when any check fails.
"""
import configparser
import importlib.util
import os
import sys
import types

failures = []


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    failures.append(message)


NAMES = {
    "encrypt": ("Encrypt with Kelvo Cipher", "Зашифровать в Kelvo Cipher"),
    "decrypt": ("Decrypt with Kelvo Cipher", "Расшифровать в Kelvo Cipher"),
}
CRYPT_TYPE = "application/x-kelvo-crypt"


def read_key_file(path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str  # keys are case-sensitive
    try:
        with open(path, encoding="utf-8") as stream:
            parser.read_file(stream)
    except (OSError, configparser.Error, UnicodeDecodeError) as error:
        fail(f"{path}: not a readable key file: {error}")
        return None
    return parser


def expect(path, group, key, value):
    actual = group.get(key)
    if actual != value:
        fail(f"{path}: {key}={actual!r}, not {value!r}")


def list_value(group, key):
    return [item for item in (group.get(key) or "").split(";") if item]


def check_service_menu(path, action, app_id):
    parser = read_key_file(path)
    if parser is None:
        return
    if "Desktop Entry" not in parser:
        fail(f"{path}: no [Desktop Entry] group")
        return
    entry = parser["Desktop Entry"]
    expect(path, entry, "Type", "Service")
    if "KonqPopupMenu/Plugin" not in (entry.get("X-KDE-ServiceTypes") or ""):
        fail(f"{path}: X-KDE-ServiceTypes does not name KonqPopupMenu/Plugin")
    types_ = list_value(entry, "MimeType")
    wanted = ["all/allfiles", "inode/directory"] if action == "encrypt" else [CRYPT_TYPE]
    if sorted(types_) != sorted(wanted):
        fail(f"{path}: MimeType {types_}, not {wanted}")
    actions = list_value(entry, "Actions")
    if actions != [action]:
        fail(f"{path}: Actions {actions}, not [{action!r}]")
        return
    group_name = f"Desktop Action {action}"
    if group_name not in parser:
        fail(f"{path}: no [{group_name}] group")
        return
    group = parser[group_name]
    expect(path, group, "Name", NAMES[action][0])
    expect(path, group, "Name[ru]", NAMES[action][1])
    expect(path, group, "Exec", f"kelvo_cipher --{action} %F")
    expect(path, group, "Icon", app_id)


def check_nemo_action(path, action, app_id):
    parser = read_key_file(path)
    if parser is None:
        return
    if "Nemo Action" not in parser:
        fail(f"{path}: no [Nemo Action] group")
        return
    group = parser["Nemo Action"]
    expect(path, group, "Name", NAMES[action][0])
    expect(path, group, "Name[ru]", NAMES[action][1])
    expect(path, group, "Exec", f"kelvo_cipher --{action} %F")
    expect(path, group, "Icon-Name", app_id)
    expect(path, group, "Selection", "notnone")
    expect(path, group, "Quote", "double")
    if action == "encrypt":
        expect(path, group, "Extensions", "any;")
        if "Mimetypes" in group:
            fail(f"{path}: Mimetypes narrows encrypting")
    else:
        expect(path, group, "Mimetypes", CRYPT_TYPE + ";")
        if "Extensions" in group:
            fail(f"{path}: Extensions widens decrypting")
    if "kelvo_cipher" not in list_value(group, "Dependencies"):
        fail(f"{path}: Dependencies does not name kelvo_cipher")


class StandInFile:
    def __init__(self, uri, mime_type):
        self.uri = uri
        self.mime_type = mime_type

    def get_uri(self):
        return self.uri

    def is_mime_type(self, mime_type):
        return self.mime_type == mime_type


class StandInMenuItem:
    def __init__(self, name, label, tip, icon):
        self.name, self.label, self.tip, self.icon = name, label, tip, icon
        self.handlers = []

    def connect(self, signal, handler, *data):
        self.handlers.append((signal, handler, data))

    def activate(self):
        for signal, handler, data in self.handlers:
            if signal == "activate":
                handler(self, *data)


def load_extension(path, app_id):
    """The extension's module over stand-ins of gi, Nautilus and GObject."""
    gi = types.ModuleType("gi")
    gi.require_version = lambda name, version: None
    repository = types.ModuleType("gi.repository")
    nautilus = types.ModuleType("Nautilus")
    nautilus.MenuProvider = type("MenuProvider", (), {})
    nautilus.MenuItem = StandInMenuItem
    gobject = types.ModuleType("GObject")
    gobject.GObject = type("GObject", (), {})
    repository.Nautilus = nautilus
    repository.GObject = gobject
    gi.repository = repository
    sys.modules.update({"gi": gi, "gi.repository": repository})
    sys.dont_write_bytecode = True
    spec = importlib.util.spec_from_file_location("kelvo_cipher_nautilus", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def check_extension(path, app_id):
    try:
        with open(path, encoding="utf-8") as stream:
            compile(stream.read(), path, "exec")
    except (SyntaxError, UnicodeDecodeError) as error:
        fail(f"{path}: does not compile: {error}")
        return
    module = load_extension(path, app_id)
    started = []
    module.subprocess.Popen = lambda args, **kwargs: started.append((args, kwargs))
    module.shutil.which = lambda program: "/usr/bin/" + program
    providers = [value for value in vars(module).values()
                 if isinstance(value, type) and issubclass(value, module.Nautilus.MenuProvider)
                 and value is not module.Nautilus.MenuProvider]
    if len(providers) != 1:
        fail(f"{path}: {len(providers)} menu providers, not one")
        return
    provider = providers[0]()

    plain = [StandInFile("file:///home/u/report.pdf", "application/pdf"),
             StandInFile("file:///home/u/My%20Folder", "inode/directory")]
    crypt = [StandInFile("file:///home/u/a.pdf.crypt", CRYPT_TYPE),
             StandInFile("file:///home/u/b%20c.crypt", CRYPT_TYPE)]
    mixed = [crypt[0], plain[0]]
    remote = [StandInFile("sftp://host/home/u/report.pdf", "application/pdf")]
    cases = [
        # files, environment, labels of the items offered, paths given
        (plain, {"LANG": "en_US.UTF-8"}, [NAMES["encrypt"][0]],
         ["/home/u/report.pdf", "/home/u/My Folder"]),
        (crypt, {"LANG": "en_US.UTF-8"}, [NAMES["encrypt"][0], NAMES["decrypt"][0]],
         ["/home/u/a.pdf.crypt", "/home/u/b c.crypt"]),
        (crypt, {"LANG": "ru_RU.UTF-8"}, [NAMES["encrypt"][1], NAMES["decrypt"][1]],
         ["/home/u/a.pdf.crypt", "/home/u/b c.crypt"]),
        (mixed, {"LANGUAGE": "ru:en", "LANG": "en_US.UTF-8"}, [NAMES["encrypt"][1]],
         ["/home/u/a.pdf.crypt", "/home/u/report.pdf"]),
        (remote, {"LANG": "en_US.UTF-8"}, [], []),
        ([], {"LANG": "en_US.UTF-8"}, [], []),
    ]
    for files, environment, labels, paths in cases:
        for variable in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"):
            os.environ.pop(variable, None)
        os.environ.update(environment)
        # Nautilus 4.0 passes the files alone, 3.0 the window first.
        for args in ((files,), (None, files)):
            items = provider.get_file_items(*args)
            got = [item.label for item in items]
            if got != labels:
                fail(f"{path}: {len(args)}-argument call, {environment}, "
                     f"{[f.uri for f in files]}: items {got}, not {labels}")
                continue
            for item in items:
                if item.icon != app_id:
                    fail(f"{path}: item {item.label!r} has the icon {item.icon!r}, not {app_id!r}")
                action = "encrypt" if item.label in NAMES["encrypt"] else "decrypt"
                started.clear()
                item.activate()
                wanted = ["kelvo_cipher", "--" + action] + paths
                if [args_ for args_, _ in started] != [wanted]:
                    fail(f"{path}: {item.label!r} started {started}, not {wanted}")
                elif not started[0][1].get("start_new_session"):
                    fail(f"{path}: kelvo_cipher is not started in a session of its own")
    # Without kelvo_cipher on the path (the package removed), no items.
    module.shutil.which = lambda program: None
    if provider.get_file_items(plain):
        fail(f"{path}: items offered without kelvo_cipher")


def main():
    if len(sys.argv) != 3 or not os.path.isdir(sys.argv[1]):
        print(__doc__, file=sys.stderr)
        return 2
    prefix, app_id = sys.argv[1], sys.argv[2]
    share = os.path.join(prefix, "share")
    for action in ("encrypt", "decrypt"):
        for check, folder, name in (
                (check_service_menu, "kio/servicemenus", f"kelvo-cipher-{action}.desktop"),
                (check_nemo_action, "nemo/actions", f"kelvo-cipher-{action}.nemo_action")):
            path = os.path.join(share, folder, name)
            if not os.path.isfile(path):
                fail(f"no {path}")
            else:
                check(path, action, app_id)
    extension = os.path.join(share, "nautilus-python/extensions/kelvo-cipher-nautilus.py")
    if not os.path.isfile(extension):
        fail(f"no {extension}")
    else:
        check_extension(extension, app_id)
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    print("File-manager actions: Dolphin, Nemo and Files checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

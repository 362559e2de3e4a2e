"""Writes the program's built-in resources into the given resources folder."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import emoticons  # noqa: E402
import pictures  # noqa: E402
import sound  # noqa: E402

QRC_HEAD = '<RCC>\n    <qresource prefix="/">\n'
QRC_TAIL = "    </qresource>\n</RCC>\n"


def write_qrc(root):
    """Lists every file under images/ and expression/ plus the sound, in a stable order.
    The translation is added by the build, not here."""
    files = []
    for sub in ("images", "expression"):
        for name in os.listdir(os.path.join(root, sub)):
            if not name.startswith("."):
                files.append(f"{sub}/{name}")

    def key(p):
        sub, name = p.split("/", 1)
        stem = name.split(".")[0]
        return (sub, int(stem) if stem.isdigit() else 0, name)

    files.sort(key=key)
    files.append("Msg.wav")
    body = "".join(f"        <file>{f}</file>\n" for f in files)
    tmp = os.path.join(root, "resources.qrc.tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(QRC_HEAD + body + QRC_TAIL)
    os.replace(tmp, os.path.join(root, "resources.qrc"))


def main():
    root = os.path.abspath(sys.argv[1])
    pictures.write_all(os.path.join(root, "images"))
    emoticons.write_all(os.path.join(root, "expression"))
    sound.write(os.path.join(root, "Msg.wav"))
    # The style sheets are source files, not generated: the base sheet must be there.
    if not os.path.isfile(os.path.join(root, "images", "skin.css")):
        sys.exit("images/skin.css is missing (it is a source file, not generated)")
    write_qrc(root)


if __name__ == "__main__":
    main()

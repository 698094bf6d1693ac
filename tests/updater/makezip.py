"""Writes a zip archive the way other tools do, for the Patchmule tests.

    makezip.py OUT.zip JSON

JSON is a list of entries: {"name": text, "data": text, "system": 0 or 3,
"mode": Unix permission bits (system 3 only), "gbk": true to store the name as
GBK bytes without the UTF-8 flag, "utf8_unflagged": true to store it as UTF-8
bytes without the flag (as Info-ZIP's zip does on a UTF-8 system), "stored":
true for no compression}. Non-ASCII names are otherwise stored as UTF-8 with the
flag set, as zipfile does. System 0 is an archive made on Windows: no
Unix mode at all.
"""
import json
import sys
import zipfile


class GbkInfo(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.filename.encode("gbk"), self.flag_bits


class Utf8UnflaggedInfo(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.filename.encode("utf-8"), self.flag_bits & ~0x800


def main():
    out, entries = sys.argv[1], json.loads(sys.argv[2])
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for e in entries:
            kind = GbkInfo if e.get("gbk") else Utf8UnflaggedInfo if e.get("utf8_unflagged") else zipfile.ZipInfo
            info = kind(e["name"], date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED if e.get("stored") else zipfile.ZIP_DEFLATED
            info.create_system = e.get("system", 3)
            is_dir = e["name"].endswith("/")
            if info.create_system == 3:
                info.external_attr = ((0o40000 if is_dir else 0o100000) | e.get("mode", 0o644)) << 16
            else:
                info.external_attr = 0x10 if is_dir else 0x20  # MS-DOS attributes only
            z.writestr(info, e.get("data", "").encode("utf-8"))


if __name__ == "__main__":
    main()

"""Byte helpers for the case files, and an independent model of the text
files the command writes (Python's own code page 932 codec)."""

import re

# JIS-style code points and the code page 932 characters they become.
JIS_STYLE = {
    "\u301c": "\uff5e", "\u2016": "\u2225", "\u2212": "\uff0d",
    "\u00a2": "\uffe0", "\u00a3": "\uffe1", "\u00ac": "\uffe2",
    "\u2014": "\u2015",
}

CODECS = {"utf-8": "utf-8", "cp932": "cp932", "shift_jis": "cp932",
          "euc-jp": "euc_jp", "iso-2022-jp": "iso2022_jp",
          "utf-16le": "utf-16-le", "utf-16be": "utf-16-be"}


def to_cp932(text):
    out = bytearray()
    for ch in text:
        ch = JIS_STYLE.get(ch, ch)
        try:
            out += ch.encode("cp932")
        except UnicodeEncodeError:
            out += ("&#x%04X;" % ord(ch)).encode("ascii")
    return bytes(out)


def encode(text, encoding):
    if encoding == "cp932":
        return to_cp932(text)
    return text.encode(CODECS[encoding])


def unescape(data):
    """\\xNN, \\r, \\n, \\t, \\0 and \\\\ in a byte string."""
    def one(m):
        s = m.group(1)
        if s.startswith(b"x"):
            return bytes([int(s[1:], 16)])
        return {b"r": b"\r", b"n": b"\n", b"t": b"\t", b"0": b"\0",
                b"\\": b"\\"}[s]
    return re.sub(rb"\\(x[0-9a-fA-F]{2}|[rnt0\\])", one, data)


def declared_encoding(xml):
    if xml.startswith(b"\xef\xbb\xbf"):
        return "utf-8"
    m = re.match(rb'<\?xml[^>]*encoding="([^"]+)"', xml)
    name = m.group(1).decode().lower() if m else "utf-8"
    return {"shift_jis": "cp932", "euc-jp": "euc_jp",
            "iso-2022-jp": "iso2022_jp"}.get(name, name)


def expected_text_file(xml, platform):
    """What the command must store as the text copy of a raw answer."""
    text = xml.decode(declared_encoding(xml), errors="replace")
    if text.startswith("\ufeff"):
        text = text[1:]
    data = to_cp932(text.replace("\r\n", "\n"))
    if platform == "windows":
        data = data.replace(b"\n", b"\r\n")
    return data

"""The bytes an export file holds for a page's text, on both platforms: every line break
CR LF, the text in the system's code page (Windows-1252 unless a test picks another), and
a final CR LF."""


def expected_export(text, encoding="cp1252", errors="strict"):
    """The export file's bytes for `text`, whose lines end with LF or CR LF. With
    errors="replace", a character the code page has no byte for is written as "?"."""
    return (text.replace("\r\n", "\n").replace("\n", "\r\n") + "\r\n").encode(encoding, errors)

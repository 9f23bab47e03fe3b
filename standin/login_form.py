"""The places of the two fields in the configurator's login form: the positions, in the
element collection of the page's first form, at which the program writes the identifier and
the password. They are read from the program's own source (src/core/LoginForm.h), so that
the stand-in configurator and the tests build their forms from the numbers the program uses."""

import os
import re

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "src", "core", "LoginForm.h")


def _read_positions(path=HEADER):
    with open(path, encoding="utf-8") as f:
        found = dict(re.findall(r"\bconstexpr\s+int\s+(\w+)\s*=\s*(\d+)\s*;", f.read()))
    try:
        identifier, password = int(found["IdentifierElement"]), int(found["PasswordElement"])
    except KeyError as missing:
        raise RuntimeError("%s does not define %s as an integer constant" % (path, missing)) from None
    if not identifier < password:
        raise RuntimeError("%s: the stand-in's login form holds the identifier before the password" % path)
    return identifier, password


IDENTIFIER_ELEMENT, PASSWORD_ELEMENT = _read_positions()

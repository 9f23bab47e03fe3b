"""The keys of a browser in the program's window, the question before a form is sent again,
and the page's context menu in French; read through what the window exposes (AT-SPI)."""

import os
import subprocess
import unittest

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402
from Xlib import X  # noqa: E402

from harness import (HOST, EngineTest, _application, _walk, press, texts_shown, wait_dialog,  # noqa: E402
                     wait_for)

SCREENSHOTS = os.environ.get("ZELVO_SCREENSHOTS")


def nodes_of(pid, role):
    found = []
    try:
        for node in _walk(_application(pid)):
            try:
                if node.get_role() == role and node.get_state_set().contains(Atspi.StateType.SHOWING):
                    found.append(node)
            except gi.repository.GLib.Error:
                continue
    except gi.repository.GLib.Error:
        pass
    return found


def named(pid, role, name):
    for node in nodes_of(pid, role):
        if node.get_name() == name:
            return node
    return None


def identifier_field(pid):
    for node in nodes_of(pid, Atspi.Role.ENTRY):
        if node.get_state_set().contains(Atspi.StateType.EDITABLE):
            return node
    return None


def value(node):
    try:
        return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
    except gi.repository.GLib.Error:
        return None


class Keys(EngineTest):
    credentials = ("jean.dupont", "s3cret")

    def screenshot(self, name):
        if SCREENSHOTS:
            subprocess.run(["import", "-window", "root", os.path.join(SCREENSHOTS, "keys-" + name + ".png")], check=False)

    def key(self, *names, title=None):
        # No window manager gives the window the focus: the test does.
        window = self.screen.wait_window(title) if title else self.screen.wait_window()
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.screen.display.sync()
        subprocess.run(["xdotool", "key", *names], check=True)

    def count(self, method, path):
        return sum(1 for r in self.configurator.requests() if r["method"] == method and r["path"] == path)

    def filled(self, pid):
        field = identifier_field(pid)
        return field is not None and value(field) == "jean.dupont"

    def start_on_filled_login(self, *configurator_args):
        # The program on the configurator's login page, its form filled.
        self.start_configurator(*configurator_args)
        program = self.start_with_settings()
        pid = program.process.pid
        wait_for(lambda: self.filled(pid), 30, "the filled login page")
        return program, pid

    def test_each_reload_key_fills_the_login_page_again(self):
        program, pid = self.start_on_filled_login()
        for keys in (["F5"], ["ctrl+r"], ["ctrl+F5"], ["ctrl+shift+r"]):
            with self.subTest(keys=keys):
                loads = self.count("GET", "/Login")
                # The user types in the field; the page that comes again is filled anew.
                Atspi.Component.grab_focus(identifier_field(pid))
                self.key("ctrl+a", "x")
                wait_for(lambda: not self.filled(pid), 5, "the field changed")
                self.key(*keys)
                wait_for(lambda: self.count("GET", "/Login") == loads + 1, 20, "the page loaded again")
                wait_for(lambda: self.filled(pid), 20, "the page filled again")
        # Nothing was sent: the fill submits nothing.
        self.assertEqual(self.count("POST", "/Login"), 0)
        self.assertTrue(program.running())

    def test_alt_left_and_right_go_back_and_forward(self):
        program, pid = self.start_on_filled_login("--next", "/Neutre")
        Atspi.Action.do_action(named(pid, Atspi.Role.PUSH_BUTTON, "Connexion"), 0)
        link = wait_for(lambda: named(pid, Atspi.Role.LINK, "Exporter les donn\u00e9es"), 20, "the page after login")
        Atspi.Action.do_action(link, 0)
        wait_for(lambda: "Cadre" in texts_shown(pid), 20, "the next page")
        self.key("alt+Left")
        wait_for(lambda: "Accueil" in texts_shown(pid) and "Cadre" not in texts_shown(pid), 20, "the page before")
        self.key("alt+Right")
        wait_for(lambda: "Cadre" in texts_shown(pid), 20, "the page after")
        self.assertTrue(program.running())

    def test_a_page_from_a_form_asks_before_it_is_loaded_again(self):
        program, pid = self.start_on_filled_login("--login-answer", "page")
        Atspi.Action.do_action(named(pid, Atspi.Role.PUSH_BUTTON, "Connexion"), 0)
        wait_for(lambda: "Bienvenue" in texts_shown(pid) and self.filled(pid), 20, "the page that the form gave")
        self.assertEqual(self.count("POST", "/Login"), 1)

        self.key("F5")
        dialog = wait_dialog(program)
        # Titled as the program's other boxes.
        self.assertEqual(dialog.title, "Project1")
        self.assertIn("Renvoyer le formulaire ?", dialog.labels)
        self.assertTrue(any("renvoie ses donn\u00e9es au configurateur" in label for label in dialog.labels), dialog.labels)
        self.screenshot("resend-question")
        press(dialog.node, "Annuler")
        wait_for(lambda: not nodes_of(pid, Atspi.Role.DIALOG) and not nodes_of(pid, Atspi.Role.ALERT), 10,
                 "the question to go")
        self.assertEqual(self.count("POST", "/Login"), 1)
        self.assertIn("Bienvenue", texts_shown(pid))

        self.key("F5")
        press(wait_dialog(program).node, "Renvoyer")
        wait_for(lambda: self.count("POST", "/Login") == 2, 20, "the form sent again")
        self.assertTrue(program.running())

    def test_a_new_window_reloads_too(self):
        self.start_configurator("--simulate-user", "--after-login", "/Ouvrir?cible=%2FNeutre%3Fnouvelle%3D1")
        program = self.start_with_settings()
        title = "Neutre - " + HOST
        self.screen.wait_window(title)
        wait_for(lambda: self.count("GET", "/Neutre?nouvelle=1") == 1, 20, "the new window's page")
        self.key("F5", title=title)
        wait_for(lambda: self.count("GET", "/Neutre?nouvelle=1") == 2, 20, "the new window's page loaded again")
        self.assertTrue(program.running())

    def test_the_context_menu_speaks_french(self):
        program, pid = self.start_on_filled_login()
        window = self.screen.wait_window()
        x, y, width, height = self.screen.geometry(window)
        # On the page's empty part, below the form.
        subprocess.run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height - 100), "click", "3"],
                       check=True)
        items = wait_for(lambda: [n.get_name() for n in nodes_of(pid, Atspi.Role.MENU_ITEM)], 10, "the menu")
        self.screenshot("context-menu")
        self.assertIn("Recharger", items)
        french = {"Pr\u00e9c\u00e9dent", "Suivant", "Arr\u00eater", "Recharger", "Copier", "Couper", "Coller",
                  "Tout s\u00e9lectionner", "Supprimer", "Ins\u00e9rer un \u00e9moji",
                  "Coller comme texte sans mise en forme"}
        self.assertTrue(set(items) <= french, items)
        subprocess.run(["xdotool", "key", "Escape"], check=True)


if __name__ == "__main__":
    unittest.main()

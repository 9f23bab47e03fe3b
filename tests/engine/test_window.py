"""The configurator window: caption, size, position, no maximise, the browser filling it."""

import unittest

from harness import CAPTION, EngineTest, wait_for

SCREEN_WIDTH, SCREEN_HEIGHT = 1920, 1080
MWM_HINTS_FUNCTIONS, MWM_HINTS_DECORATIONS = 1, 2
MWM_ALL, MWM_FUNC_MAXIMIZE, MWM_DECOR_MAXIMIZE = 1, 16, 64


class Window(EngineTest):
    credentials = ("jean.dupont", "s3cret")

    def sizes_reported(self):
        return [self.configurator.form("/Rapport")["taille"]] if self.configurator.form("/Rapport") else []

    def test_window_description_and_browser_follows_resizes(self):
        self.start_configurator("--simulate-user", "--after-login", "/Taille")
        program = self.start_with_settings()
        window = self.screen.wait_window()

        x, y, width, height = self.screen.geometry(window)
        self.assertEqual((width, height), (1442, 818))
        self.assertEqual((x, y), ((SCREEN_WIDTH - 1442) // 2, (SCREEN_HEIGHT - 818) // 2))
        self.assertEqual(self.screen.title(window), CAPTION)
        self.assertEqual(sorted(self.screen.icon_sizes(window)), [(16, 16), (32, 32), (48, 48)])

        # The window manager is told to offer every function and decoration but maximise.
        flags, functions, decorations = self.screen.motif_hints(window)[:3]
        self.assertTrue(flags & MWM_HINTS_FUNCTIONS and flags & MWM_HINTS_DECORATIONS)
        self.assertEqual(functions, MWM_ALL | MWM_FUNC_MAXIMIZE)
        self.assertEqual(decorations, MWM_ALL | MWM_DECOR_MAXIMIZE)

        # The page sees the whole client area, before and after a resize by the border.
        wait_for(lambda: self.sizes_reported() == ["1442x818"], 20, "the page's size report")
        self.screen.resize(window, 1000, 600)
        wait_for(lambda: self.sizes_reported() == ["1000x600"], 20, "the page's size after the resize")

        self.screen.request_close(window)
        self.assertEqual(program.wait(10), 0)


if __name__ == "__main__":
    unittest.main()

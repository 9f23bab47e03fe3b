"""A 50 MB export page: the capture neither crashes nor hangs, and the file is exact."""

import os
import unittest

from harness import EngineTest, expected_export

LINE = "A-100;Clé à molette « spéciale »;3;été\n"


class LargeExport(EngineTest):
    credentials = ("jean.dupont", "s3cret")

    def test_fifty_megabyte_body(self):
        text = LINE * (50 * 1024 * 1024 // len(LINE.encode("utf-8")))
        source = self.path("export-source.txt")
        with open(source, "w", encoding="utf-8") as f:
            f.write(text)
        self.start_configurator("--simulate-user", "--export-text-file", source, "--lifetime", "900")
        program = self.start_with_settings()
        self.assertEqual(program.wait(480), 0)
        with open(self.path("export.txt"), "rb") as f:
            self.assertTrue(f.read() == expected_export(text), "the export file differs from the page")
        self.assertFalse([n for n in os.listdir(self.workdir) if ".tmp" in n])


if __name__ == "__main__":
    unittest.main()

"""The real program for the end-to-end scripts: which one (the POSIX program,
or the Windows one under wine), how to start it, and paths as it takes them.

    SCRIPT PROGRAM              the POSIX program
    SCRIPT --wine WINE PROGRAM  the Windows one, under wine (scripts/wine-run)
"""
import os


class RealProgram:
    def __init__(self, argv):
        self.wine = None
        if argv[:1] == ["--wine"]:
            self.wine, argv = os.path.abspath(argv[1]), argv[2:]
        self.program = os.path.abspath(argv[0])

    def command(self, *arguments):
        """The command line that starts the program with `arguments`."""
        return ([self.wine] if self.wine else []) + [self.program, *arguments]

    def path(self, path):
        """The path as the program takes it: wine sees the root as Z:."""
        return "Z:" + path.replace("/", "\\") if self.wine else path

"""The real program for the end-to-end scripts: which one (the POSIX program,
another processor's under its emulator, or the Windows one under wine), how to
start it, and paths as it takes them.

    SCRIPT PROGRAM                    the POSIX program
    SCRIPT --emulator COMMAND PROGRAM the POSIX program of another processor,
                                      under COMMAND (one argument, its words
                                      split at spaces: qemu-aarch64 -L ...)
    SCRIPT --wine WINE PROGRAM        the Windows one, under wine (scripts/wine-run)
"""
import os


class RealProgram:
    def __init__(self, argv):
        self.wine = None
        self.emulator = []
        if argv[:1] == ["--wine"]:
            self.wine, argv = os.path.abspath(argv[1]), argv[2:]
        elif argv[:1] == ["--emulator"]:
            self.emulator, argv = argv[1].split(), argv[2:]
        self.program = os.path.abspath(argv[0])

    def command(self, *arguments):
        """The command line that starts the program with `arguments`."""
        runner = [self.wine] if self.wine else self.emulator
        return runner + [self.program, *arguments]

    def path(self, path):
        """The path as the program takes it: wine sees the root as Z:."""
        return "Z:" + path.replace("/", "\\") if self.wine else path

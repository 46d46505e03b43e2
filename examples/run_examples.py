#!/usr/bin/env python3
"""Builds and runs the examples with the real tool, as a user would.

examples/nsis: makensis builds the installer around the Windows program; it
installs silently under wine and stamps the install folder into app.ini (as
UTF-8) and the version into app.reg (UTF-16 LE). examples/msi: wixl builds the
MSI; msiexec installs it under wine and its deferred custom actions stamp
app.ini with "[INSTALLDIR]\\" and app.reg through a cmd wrapper that sets
FILLTEMPLATE_ENCODING. examples/cmake: built natively with the POSIX program,
and cross-built with the mingw toolchain, the POSIX program stamping the
resource script that windres compiles. Each stamped file is compared byte for
byte; a refused template makes each installer fail and leave what it must.
The docs' snippets of these examples are compared with the examples' text.

Run from scripts/test after the native and windows builds:
    python3 examples/run_examples.py [--native PROGRAM] [--windows PROGRAM.exe]
Every command is shown with its exit status, then one line per check; an
example whose tools are missing is skipped with a message. Exits 1 if any
check failed.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
EXAMPLES = ROOT / "examples"
WORK = ROOT / "build" / "examples"
PREFIX = WORK / "wineprefix"
DRIVE_C = PREFIX / "drive_c"

results = {"ok": 0, "FAIL": 0, "SKIP": 0}


def report(outcome, name, detail=""):
    results[outcome] += 1
    print(f"{outcome} {name}" + (f": {detail}" if detail else ""), flush=True)


def check(name, passed, detail=""):
    report("ok" if passed else "FAIL", name, "" if passed else detail)
    return passed


def check_bytes(name, path, expected):
    actual = path.read_bytes() if path.exists() else None
    return check(name, actual == expected, f"{path}\n  expected {expected!r}\n  found    {actual!r}")


def run(cmd, cwd=None, env=None):
    """Runs a command, shows it with its status, returns (status, output)."""
    shown = " ".join(str(c) for c in cmd)
    done = subprocess.run([str(c) for c in cmd], cwd=cwd, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, check=False)
    output = done.stdout.decode("utf-8", "replace")
    print(f"  $ {shown}  -> {done.returncode}", flush=True)
    return done.returncode, output


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def copy_example(name, dest_name=None):
    dest = WORK / (dest_name or name)
    shutil.rmtree(dest, ignore_errors=True)
    shutil.copytree(EXAMPLES / name, dest)
    return dest


# ---- wine --------------------------------------------------------------------------------


def wine_env():
    env = dict(os.environ, WINEPREFIX=str(PREFIX), LC_ALL="C.UTF-8")
    env.pop("FILLTEMPLATE_REPORT", None)
    env.pop("FILLTEMPLATE_ENCODING", None)
    return env


def wine(*args, cwd=None):
    return run([ROOT / "scripts" / "wine-run", *args], cwd=cwd, env=wine_env())


def wineserver(flag):
    server = shutil.which("wineserver") or "/usr/lib/wine/wineserver64"
    subprocess.run([server, flag], env=wine_env(), check=False)


def set_up_prefix():
    wineserver("-k")  # a server left by an earlier run would keep the old prefix's state
    shutil.rmtree(PREFIX, ignore_errors=True)
    status, output = wine("wineboot", "-i")
    return check("wine: a prefix of the examples' own", status == 0, output)


# ---- NSIS --------------------------------------------------------------------------------

INI_TEMPLATE = (b"; Contoso Suite \xe2\x80\x94 settings, filled in by the installer\n"
                b"[Paths]\nInstallDir=%ls\n")
REFUSED_INI = b"[Paths]\nInstallDir=%ls\nBuild=%d\n"
REG_TEXT = ('Windows Registry Editor Version 5.00\r\n\r\n'
            '[HKEY_CURRENT_USER\\Software\\Contoso\\Suite]\r\n"Version"="{}"\r\n')


def filled_ini(folder_utf8):
    return (b"; Contoso Suite \xe2\x80\x94 settings, filled in by the installer\r\n"
            b"[Paths]\r\nInstallDir=" + folder_utf8 + b"\r\n")


def utf16(text):
    return b"\xff\xfe" + text.encode("utf-16-le")


def build_nsis(name, windows_program, ini=None, reg=None):
    src = copy_example("nsis", name)
    if ini is not None:
        (src / "app.ini").write_bytes(ini)
    if reg is not None:
        (src / "app.reg").write_bytes(reg)
    status, output = run(["makensis", "-V2", f"-DFILLTEMPLATE={windows_program}", "installer.nsi"],
                         cwd=src)
    check(f"nsis {name}: makensis builds contoso-setup.exe", status == 0, output)
    return src / "contoso-setup.exe" if status == 0 else None


def install_nsis(setup, folder):
    # /D= takes the rest of the command line, spaces and all, without quotes.
    status, _ = wine(setup, "/S", *f"/D=C:\\{folder}".split(" "))
    return status, DRIVE_C / folder.replace("\\", "/")


def check_templates(example):
    check_bytes(f"{example}: app.ini as shipped", EXAMPLES / example / "app.ini", INI_TEMPLATE)
    check_bytes(f"{example}: app.reg as shipped", EXAMPLES / example / "app.reg",
                utf16(REG_TEXT.format("%ls")))


def test_nsis_install(windows_program):
    check_templates("nsis")
    setup = build_nsis("nsis", windows_program)
    if setup is None:
        return
    folder = "Zoë\\Contoso Suite"
    status, target = install_nsis(setup, folder)
    check("nsis: silent install exits 0", status == 0, f"status {status}")
    check_bytes("nsis: app.ini holds the folder as UTF-8, without a final backslash",
                target / "app.ini", filled_ini("C:\\Zoë\\Contoso Suite".encode()))
    check_bytes("nsis: app.reg holds the version, UTF-16 LE", target / "app.reg",
                utf16(REG_TEXT.format("2.5.1")))
    check_bytes("nsis: readme.txt as shipped", target / "readme.txt",
                (EXAMPLES / "nsis" / "readme.txt").read_bytes())
    log = read_text(target / "install.log")
    check("nsis: install.log has the tool's report of both fills",
          log.count(": filled (0): written: ") == 2, log)
    status, _ = wine(target / "uninstall.exe", "/S")
    wineserver("-w")  # the uninstaller runs on from a copy of itself
    check("nsis: the uninstaller removes the folder", status == 0 and not target.exists(),
          f"status {status}, folder left: {target.exists()}")


NSIS_REFUSALS = [
    # name, app.ini, app.reg, the file refused, the tool's reason, app.ini expected after
    ("directive", REFUSED_INI, None, "app.ini", "refused (1): directive: line 3, column 7",
     REFUSED_INI),
    ("no-byte-order-mark", None, REG_TEXT.format("%ls").encode("utf-16-le"), "app.reg",
     "refused (1): no-byte-order-mark", filled_ini(b"C:\\Refused\\Contoso Suite")),
]


def test_nsis_refusals(windows_program):
    for name, ini, reg, refused, reason, ini_after in NSIS_REFUSALS:
        setup = build_nsis(f"nsis-{name}", windows_program, ini, reg)
        if setup is None:
            continue
        status, target = install_nsis(setup, "Refused\\Contoso Suite")
        src = setup.parent
        check(f"nsis {name}: the install fails with the tool's status", status == 1,
              f"status {status}")
        check_bytes(f"nsis {name}: app.ini", target / "app.ini", ini_after)
        check_bytes(f"nsis {name}: app.reg left as it was", target / "app.reg",
                    (src / "app.reg").read_bytes())
        log = read_text(target / "install.log")
        check(f"nsis {name}: install.log names {refused}, the reason and the status",
              reason in log and f"setup: {refused}: filltemplate status 1, install stopped" in log,
              log)
        shutil.rmtree(DRIVE_C / "Refused", ignore_errors=True)


def read_text(path):
    return path.read_text("utf-8", "replace") if path.exists() else f"({path} missing)"


# ---- MSI ---------------------------------------------------------------------------------

MSI_FOLDER = DRIVE_C / "Program Files" / "Contoso Suite"
MSIEXEC_BATCH = b"@echo off\r\nmsiexec %1 %2 /qn /l*v %3\r\necho msiexec status %errorlevel%\r\n"


def build_msi(name, windows_program, ini=None, reg=None, edit=None):
    src = copy_example("msi", name)
    shutil.copy(windows_program, src / "filltemplate.exe")
    if ini is not None:
        (src / "app.ini").write_bytes(ini)
    if reg is not None:
        (src / "app.reg").write_bytes(reg)
    if edit is not None:
        wxs = src / "contoso.wxs"
        wxs.write_text(edit(wxs.read_text("utf-8")), "utf-8")
    status, output = run(["wixl", "-a", "x64", "-o", "contoso.msi", "contoso.wxs"], cwd=src)
    check(f"msi {name}: wixl builds contoso.msi", status == 0, output)
    return src / "contoso.msi" if status == 0 else None


def msiexec(action, msi, log):
    """msiexec from a batch file, which waits for it and shows its whole status."""
    batch = msi.parent / "msiexec.cmd"
    batch.write_bytes(MSIEXEC_BATCH)
    _, output = wine("cmd", "/c", windows_path(batch), action, windows_path(msi), windows_path(log))
    found = re.search(r"msiexec status (\d+)", output)
    status = int(found.group(1)) if found else None
    print(f"    msiexec {action} {msi.name}: status {status}", flush=True)
    return status


def custom_action_ended(log, action, value):
    return re.search(rf"Action ended [^\n]*: {action}\. Return value {value}\.", log) is not None


def test_msi_install(windows_program):
    check_templates("msi")
    msi = build_msi("msi", windows_program)
    if msi is None:
        return
    log_path = msi.parent / "install.log"
    status = msiexec("/i", msi, log_path)
    check("msi: msiexec /i /qn exits 0", status == 0, f"status {status}")
    check_bytes("msi: app.ini holds [INSTALLDIR], final backslash and all", MSI_FOLDER / "app.ini",
                filled_ini(b"C:\\Program Files\\Contoso Suite\\"))
    check_bytes("msi: app.reg holds the version through the cmd wrapper", MSI_FOLDER / "app.reg",
                utf16(REG_TEXT.format("2.5.1")))
    log = read_text(log_path)
    check("msi: the log shows both custom actions succeeded",
          custom_action_ended(log, "StampIni", 1) and custom_action_ended(log, "StampReg", 1), log)
    status = msiexec("/x", msi, msi.parent / "uninstall.log")
    check("msi: msiexec /x removes the folder", status == 0 and not MSI_FOLDER.exists(),
          f"status {status}, folder left: {MSI_FOLDER.exists()}")


def test_msi_stray_quote(windows_program):
    # The obvious line: "[INSTALLDIR]" ends in \" and the quote becomes part of the value.
    msi = build_msi("msi-stray-quote", windows_program,
                    edit=lambda wxs: wxs.replace("&quot;[INSTALLDIR]\\&quot;", "&quot;[INSTALLDIR]&quot;"))
    if msi is None:
        return
    status = msiexec("/i", msi, msi.parent / "install.log")
    check_bytes('msi stray-quote: "[INSTALLDIR]" gives the folder and a quote',
                MSI_FOLDER / "app.ini", filled_ini(b'C:\\Program Files\\Contoso Suite"'))
    check("msi stray-quote: the install and the uninstall exit 0",
          status == 0 and msiexec("/x", msi, msi.parent / "uninstall.log") == 0)
    shutil.rmtree(MSI_FOLDER, ignore_errors=True)


MSI_REFUSALS = [
    # name, app.ini, app.reg, the action that fails
    ("directive", REFUSED_INI, None, "StampIni"),
    # Refused through the cmd wrapper: its status comes back only if cmd waited for the program.
    ("no-byte-order-mark", None, REG_TEXT.format("%ls").encode("utf-16-le"), "StampReg"),
]


def test_msi_refusals(windows_program):
    for name, ini, reg, action in MSI_REFUSALS:
        msi = build_msi(f"msi-{name}", windows_program, ini=ini, reg=reg)
        if msi is None:
            continue
        log_path = msi.parent / "install.log"
        status = msiexec("/i", msi, log_path)
        # Windows Installer's status is 1603; wine's msiexec gives 1627 for a failed action.
        check(f"msi {name}: the install fails (1603, or 1627 under wine)", status in (1603, 1627),
              f"status {status}")
        # Wine ends a failed action with "Return value 0", Windows Installer with 3.
        check(f"msi {name}: the log shows {action} failed",
              custom_action_ended(read_text(log_path), action, "[03]"), read_text(log_path))
        check(f"msi {name}: the install is rolled back", not MSI_FOLDER.exists(),
              f"left: {sorted(p.name for p in MSI_FOLDER.iterdir()) if MSI_FOLDER.exists() else ''}")
        shutil.rmtree(MSI_FOLDER, ignore_errors=True)


# ---- CMake -------------------------------------------------------------------------------

CMAKE_INI = (b"; Contoso Suite \xe2\x80\x94 settings, stamped by the build\r\n"
             b"[Suite]\r\nVersion={}\r\n")


def cmake_ini(version):
    return CMAKE_INI.replace(b"{}", version.encode())


def configure_and_build(name, src, build, *options):
    status, output = run(["cmake", "-S", src, "-B", build, *options])
    if not check(f"cmake {name}: configures", status == 0, output):
        return None
    status, output = run(["cmake", "--build", build])
    check(f"cmake {name}: builds", status == 0, output)
    return output if status == 0 else None


def test_cmake_native(native_program):
    src = copy_example("cmake", "cmake-src")
    build = WORK / "cmake-native"
    shutil.rmtree(build, ignore_errors=True)
    if configure_and_build("native", src, build, f"-DFILLTEMPLATE={native_program}") is None:
        return
    check_bytes("cmake native: app.ini holds the version", build / "app.ini", cmake_ini("2.5.1"))
    status, _ = run([build / "contoso"])
    check("cmake native: the program runs", status == 0, f"status {status}")
    (src / "app.ini.in").write_bytes(b"[Suite]\nVersion=%ls\nBuild=%d\n")
    status, output = run(["cmake", "-S", src, "-B", WORK / "cmake-refused",
                          f"-DFILLTEMPLATE={native_program}"])
    check("cmake refused: the configure stops on status 1",
          status != 0 and "Child return code: 1" in output, output)


def resource_text(program):
    status, output = run(["x86_64-w64-mingw32-windres", "-i", program, "-O", "rc"])
    return output if status == 0 else f"windres failed: {output}"


def check_resource(name, program, numbers, version):
    text = resource_text(program)
    wanted = [f"FILEVERSION {numbers}", f"PRODUCTVERSION {numbers}",
              f'VALUE "FileVersion", "{version}"', f'VALUE "ProductVersion", "{version}"',
              'VALUE "ProductName", L"Contoso Suite\\x2122"']
    missing = [w for w in wanted if w not in text]
    check(f"cmake windows {name}: windres reads back the version", not missing,
          f"missing {missing} in\n{text}")


def windows_rc(numbers, version):
    template = (EXAMPLES / "cmake" / "version.rc.in").read_bytes()
    return (template.replace(b"%ls", numbers.encode(), 1)
            .replace(b'"%%ls"', b'"' + version.encode() + b'"').replace(b"\n", b"\r\n"))


def test_cmake_windows(native_program):
    src = copy_example("cmake", "cmake-windows-src")
    build = WORK / "cmake-windows"
    shutil.rmtree(build, ignore_errors=True)
    options = [f"-DCMAKE_TOOLCHAIN_FILE={ROOT / 'cmake' / 'mingw-w64.cmake'}",
               f"-DFILLTEMPLATE={native_program}"]
    output = configure_and_build("windows", src, build, *options)
    if output is None:
        return
    check("cmake windows: the build stamps version.rc", "Stamping version.rc with 2.5.1" in output)
    check_bytes("cmake windows: version.rc, stamped twice", build / "version.rc",
                windows_rc("2,5,1,0", "2.5.1"))
    check_bytes("cmake windows: app.ini holds the version", build / "app.ini", cmake_ini("2.5.1"))
    check_resource("2.5.1", build / "contoso.exe", "2, 5, 1, 0", "2.5.1")
    status, _ = wine(build / "contoso.exe")
    check("cmake windows: the program runs under wine", status == 0, f"status {status}")

    stamped = (build / "version.rc").stat().st_mtime_ns
    (src / "CMakeLists.txt").touch()  # configures again, same version
    status, output = run(["cmake", "--build", build])
    check("cmake windows: an unchanged version does not stamp again",
          status == 0 and "Stamping" not in output
          and (build / "version.rc").stat().st_mtime_ns == stamped, output)

    lists = src / "CMakeLists.txt"
    lists.write_text(lists.read_text().replace("VERSION 2.5.1", "VERSION 2.6.0"))
    status, output = run(["cmake", "--build", build])
    check("cmake windows: a new version stamps again",
          status == 0 and "Stamping version.rc with 2.6.0" in output, output)
    check_bytes("cmake windows: app.ini holds the new version", build / "app.ini", cmake_ini("2.6.0"))
    check_resource("2.6.0", build / "contoso.exe", "2, 6, 0, 0", "2.6.0")


# ---- the docs' snippets ------------------------------------------------------------------

# Each fenced block of a page that shows an example's text: the page, a line the
# block holds, the example's file. The block must be that file's own lines.
SNIPPETS = [
    ("README.md", "execute_process(COMMAND ${FILLTEMPLATE}", "cmake/CMakeLists.txt"),
    ("doc/windows.md", "!insertmacro FillTemplate", "nsis/installer.nsi"),
    ("doc/windows.md", "!macro FillTemplate", "nsis/installer.nsi"),
    ("doc/windows.md", '<CustomAction Id="StampIni"', "msi/contoso.wxs"),
    ("doc/windows.md", '<CustomAction Id="StampReg"', "msi/contoso.wxs"),
]


def stripped_lines(text):
    """The lines without their indentation, which a page may change."""
    return "".join("\n" + line.strip() for line in text.splitlines()) + "\n"


def fenced_blocks(text):
    return re.findall(r"^```[^\n]*\n(.*?)^```", text, re.S | re.M)


def test_snippets():
    for page, marker, example in SNIPPETS:
        blocks = [b for b in fenced_blocks((ROOT / page).read_text("utf-8")) if marker in b]
        source = stripped_lines((EXAMPLES / example).read_text("utf-8"))
        check(f"docs: {page}'s block with {marker} is examples/{example}'s text",
              len(blocks) == 1 and stripped_lines(blocks[0]) in source,
              f"{len(blocks)} blocks found" if len(blocks) != 1 else blocks[0])


def test_inf_lines(native_program):
    """encodings.md's INF lines, filled as the page shows them."""
    page = (ROOT / "doc" / "encodings.md").read_text("utf-8").split("## Driver INF files")[-1]
    pairs = [[part.strip() for part in line.split("->")]
             for line in page.splitlines() if line.startswith("    ") and "->" in line]
    inf = WORK / "inf" / "driver.inf"
    inf.parent.mkdir(parents=True, exist_ok=True)
    inf.write_bytes(b"".join(before.encode() + b"\r\n" for before, _ in pairs))
    status, _ = run([native_program, inf, "2.5.1.0"])
    expected = b"".join(after.strip().encode() + b"\r\n" for _, after in pairs)
    check("docs: doc/encodings.md's INF lines fill as shown", len(pairs) == 2 and status == 0
          and inf.read_bytes() == expected, f"status {status}, {inf.read_bytes()!r}")


# ---- the run -----------------------------------------------------------------------------


def missing_tools(*tools):
    return [t for t in tools if shutil.which(t) is None]


def skip_unless(name, tools):
    missing = missing_tools(*tools)
    if missing:
        report("SKIP", name, f"{', '.join(missing)} not installed")
    return not missing


def test_installers(windows):
    print("== examples: a wine prefix")
    if not set_up_prefix():
        return
    print("== examples: nsis")
    if skip_unless("nsis", ["makensis"]):
        test_nsis_install(windows)
        test_nsis_refusals(windows)
    print("== examples: msi")
    if skip_unless("msi", ["wixl"]):
        test_msi_install(windows)
        test_msi_stray_quote(windows)
        test_msi_refusals(windows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", default=ROOT / "build/native/bin/filltemplate", type=Path)
    parser.add_argument("--windows", default=ROOT / "build/windows/bin/filltemplate.exe", type=Path)
    args = parser.parse_args()
    native, windows = args.native.resolve(), args.windows.resolve()
    for program in (native, windows):
        if not program.is_file():
            print(f"examples: {program} missing: build the native and windows presets first")
            return 1
    WORK.mkdir(parents=True, exist_ok=True)

    print("== examples: the docs' snippets")
    test_snippets()
    test_inf_lines(native)
    print("== examples: cmake")
    if skip_unless("cmake", ["cmake", "x86_64-w64-mingw32-gcc", "x86_64-w64-mingw32-windres"]):
        test_cmake_native(native)
        test_cmake_windows(native)
    if skip_unless("wine", ["wine64" if shutil.which("wine64") else "wine"]):
        try:
            test_installers(windows)
        finally:
            wineserver("-k")

    passed = results["FAIL"] == 0
    print(f"examples: {'PASS' if passed else 'FAIL'}: {results['ok']} checks passed, "
          f"{results['FAIL']} failed, {results['SKIP']} skipped")
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())

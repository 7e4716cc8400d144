"""The release packages as a user gets them: the Debian package unpacked into a root of its
own and run from there, its manual rendered by man; the Windows zip unpacked into a folder
and run under Wine; and `cmake --install`, which must lay out the same files."""
import glob
import os
import re
import shutil
import stat
import subprocess
import tomllib
import zipfile

import pytest

# What the binaries may need at run time, by package: the C and C++ runtimes and the system's
# SQLite. Anything more would pull in packages the program does not use.
DEB_DEPENDENCIES = {"libc6", "libgcc-s1", "libstdc++6", "libsqlite3-0", "libvterm0"}  # libvterm: the recorder's screen model

# Every file of the Debian package (a link with its target), relative to the root.
DEB_FILES = {
    "usr/bin/quendrel": "-> ../lib/quendrel/quendrel",
    "usr/lib/quendrel/quendrel": 0o755,
    "usr/lib/quendrel/quendrel_cmd.so": 0o644,
    "usr/share/man/man1/quendrel.1.gz": 0o644,
    "usr/share/doc/quendrel/README.md": 0o644,
    "usr/share/doc/quendrel/copyright": 0o644,
    "usr/share/doc/quendrel/changelog.gz": 0o644,
    "usr/share/doc/quendrel/examples/quendrel.example.toml": 0o644,
}

ZIP_FILES = {"quendrel.exe", "quendrel_cmd.dll", "README.md", "quendrel.example.toml", "quendrel.txt",
             "THIRD-PARTY-NOTICES.txt", "THIRD-PARTY-NOTICES-mingw-w64.txt"}

# Every command word and option of the command line, and the configuration keys: the manual
# must describe each of them.
MANUAL_TERMS = ["--version", "-v", "cmd", "--cmd", "--run", "-c", "--config", "-o", "--history",
                "db", "output", "search", "[[source]]", "name", "format", "path",
                "QUENDREL_CONF", "QUENDREL_CMD_HIST", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                "APPDATA", "LOCALAPPDATA", "SHELL", "Backspace", "Escape", "Enter"]
MANUAL_SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS AND OPTIONS", "SEARCH SCREEN",
                   "CONFIGURATION", "FILES", "ENVIRONMENT", "EXIT STATUS", "EXAMPLES"]

# A shell for `quendrel cmd`: reads one line, answers, and ends with a status of its own.
FAKE_SHELL = '#!/bin/sh\nread line\necho "fake shell got: $line"\nexit 7\n'


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=120, **kwargs)


def tree(top):
    """Files and links under top, relative, as DEB_FILES writes them."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(top):
        for name in filenames + [d for d in dirnames if os.path.islink(os.path.join(dirpath, d))]:
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, top)
            if os.path.islink(path):
                found[rel] = "-> " + os.readlink(path)
            else:
                found[rel] = stat.S_IMODE(os.lstat(path).st_mode)
    return found


# ---- Debian package ------------------------------------------------------------------------

@pytest.fixture(scope="session")
def deb(root, version):
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    path = os.path.join(root, "dist", "quendrel_%s_%s.deb" % (version, arch))
    assert os.path.isfile(path), "run scripts/package first: " + path
    return path


@pytest.fixture(scope="session")
def deb_root(deb, tmp_path_factory):
    top = tmp_path_factory.mktemp("debroot")
    subprocess.run(["dpkg-deb", "-x", deb, str(top)], check=True)
    return top


def test_deb_control_names_version_and_only_the_runtime_dependencies(deb, version):
    fields = {}
    for field in ("Package", "Version", "Architecture", "Depends", "Section", "Maintainer"):
        fields[field] = run(["dpkg-deb", "--field", deb, field]).stdout.strip()
    assert fields["Package"] == "quendrel"
    assert fields["Version"] == version
    assert fields["Architecture"] == run(["dpkg", "--print-architecture"]).stdout.strip()
    assert fields["Section"] and fields["Maintainer"]
    depends = {d.split("(")[0].strip() for d in fields["Depends"].split(",")}
    assert depends == DEB_DEPENDENCIES, fields["Depends"]
    info = run(["dpkg-deb", "--info", deb]).stdout
    assert "libsqlite3-0" in info


def test_deb_holds_exactly_the_layout_with_stripped_binaries(deb_root):
    assert tree(deb_root) == DEB_FILES
    for rel in ("usr/lib/quendrel/quendrel", "usr/lib/quendrel/quendrel_cmd.so"):
        sections = run(["readelf", "-S", "-W", str(deb_root / rel)]).stdout
        assert ".debug_info" not in sections and ".symtab" not in sections, rel + " is not stripped"


def test_installed_program_prints_the_version(deb_root, version):
    result = run([str(deb_root / "usr/bin/quendrel"), "--version"])
    assert result.returncode == 0
    assert result.stdout.splitlines()[0] == "quendrel version " + version


def start_recorder(program, tmp_path):
    """`quendrel cmd -o FILE` around FAKE_SHELL, one command line on its input."""
    shell = tmp_path / "fake-shell"
    shell.write_text(FAKE_SHELL)
    shell.chmod(0o755)
    history = tmp_path / "recorded" / "history.txt"
    env = dict(os.environ, SHELL=str(shell))
    result = run([str(program), "cmd", "-o", str(history)], input="echo from the test\n", env=env,
                 cwd=str(tmp_path))
    return result, history


@pytest.mark.parametrize("how", ["the /usr/bin link", "a link of the user's", "the real path"])
def test_recorder_module_is_found_through_any_path_to_the_program(deb_root, tmp_path, how):
    program = {
        "the /usr/bin link": deb_root / "usr/bin/quendrel",
        "the real path": deb_root / "usr/lib/quendrel/quendrel",
    }.get(how)
    if program is None:  # an absolute link from somewhere else, as in ~/bin
        program = tmp_path / "bin" / "q"
        program.parent.mkdir()
        program.symlink_to(deb_root / "usr/bin/quendrel")
    result, history = start_recorder(program, tmp_path)
    assert result.returncode == 7, result.stderr
    assert "fake shell got: echo from the test" in result.stdout
    assert history.read_text() == "echo from the test\n"
    assert result.stderr == ""


def test_program_without_its_module_beside_it_reports_the_load_failure(deb_root, tmp_path):
    # The control case: the same executable away from its directory finds no module.
    lonely = tmp_path / "alone" / "quendrel"
    lonely.parent.mkdir()
    shutil.copy2(deb_root / "usr/lib/quendrel/quendrel", lonely)
    result, history = start_recorder(lonely, tmp_path)
    assert result.returncode == 1
    assert result.stderr == "quendrel: failed to load %s\n" % (lonely.parent / "quendrel_cmd.so")
    assert not history.parent.exists()


def test_manual_page_renders_without_warnings_and_describes_everything(deb_root, version):
    page = deb_root / "usr/share/man/man1/quendrel.1.gz"
    result = run(["man", "--warnings", "-l", str(page)], env=dict(os.environ, MANWIDTH="80"))
    assert result.returncode == 0
    assert result.stderr == ""
    text = re.sub(".\x08", "", result.stdout)  # bold and underline are overstruck
    assert "quendrel %s" % version in text.splitlines()[-1]
    for section in MANUAL_SECTIONS:
        assert "\n%s\n" % section in text, section
    words = set(text.replace(",", " ").replace(";", " ").split())
    assert [t for t in MANUAL_TERMS if t not in words] == []
    assert max(len(line) for line in text.splitlines()) <= 80


def test_cmake_install_lays_out_the_same_files_as_the_package(root, tmp_path):
    destdir = tmp_path / "destdir"
    result = run(["cmake", "--install", os.path.join(root, "build", "posix"), "--prefix", "/usr"],
                 env=dict(os.environ, DESTDIR=str(destdir)))
    assert result.returncode == 0, result.stderr
    assert tree(destdir) == DEB_FILES


# ---- Windows zip ---------------------------------------------------------------------------

@pytest.fixture(scope="session")
def zip_path(root, version):
    path = os.path.join(root, "dist", "quendrel-%s-windows-x86_64.zip" % version)
    assert os.path.isfile(path), "run scripts/package first: " + path
    return path


@pytest.fixture(scope="session")
def unzipped(zip_path, version, tmp_path_factory):
    top = tmp_path_factory.mktemp("zip")
    with zipfile.ZipFile(zip_path) as z:
        z.extractall(top)
    folder = top / ("quendrel-%s-windows-x86_64" % version)
    assert sorted(os.listdir(top)) == [folder.name], "the zip holds one folder"
    return folder


def wine(root, prefix, program, *args, **kwargs):
    return run([os.path.join(root, "scripts", "wine-run"), prefix, str(program)] + list(args),
               stdin=subprocess.DEVNULL, **kwargs)


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def test_zip_holds_one_flat_folder_of_exactly_the_release_files(unzipped):
    assert set(os.listdir(unzipped)) == ZIP_FILES


def test_zip_binaries_need_no_dll_of_the_toolchain(unzipped):
    # Only Windows' own DLLs may be imported: a mingw runtime DLL would have to ship beside them.
    toolchain_dlls = {os.path.basename(p).lower() for p in
                      glob.glob("/usr/lib/gcc/x86_64-w64-mingw32/*/*.dll")
                      + glob.glob("/usr/x86_64-w64-mingw32/lib/*.dll")}
    assert toolchain_dlls, "no mingw-w64 runtime DLLs found to compare with"
    for name in ("quendrel.exe", "quendrel_cmd.dll"):
        dump = run(["x86_64-w64-mingw32-objdump", "-p", str(unzipped / name)]).stdout
        imports = {line.split(":", 1)[1].strip().lower() for line in dump.splitlines()
                   if line.strip().startswith("DLL Name:")}
        assert imports, name
        assert imports & toolchain_dlls == set(), name
        assert all(not i.startswith("lib") for i in imports), imports
        assert ".debug_info" not in run(["x86_64-w64-mingw32-objdump", "-h", str(unzipped / name)]).stdout


def test_zip_documents_are_usable(unzipped, version):
    manual = (unzipped / "quendrel.txt").read_bytes()
    assert manual.isascii() and b"\x08" not in manual  # no overstriking for bold
    assert b"quendrel %s" % version.encode() in manual
    assert b"SYNOPSIS" in manual and b"quendrel_cmd" in manual
    # The example is valid TOML with only the keys the program reads.
    with open(unzipped / "quendrel.example.toml", "rb") as f:
        example = tomllib.load(f)
    assert set(example) <= {"db", "output", "search", "source"}
    assert example["source"] and all(set(s) == {"name", "format", "path"} for s in example["source"])
    assert b"toml++" in (unzipped / "THIRD-PARTY-NOTICES.txt").read_bytes()
    assert b"winpthreads" in (unzipped / "THIRD-PARTY-NOTICES-mingw-w64.txt").read_bytes()


def test_zip_program_prints_the_version_under_wine(root, wine_prefix, unzipped, version):
    result = wine(root, wine_prefix, unzipped / "quendrel.exe", "--version")
    assert result.returncode == 0, result.stderr
    assert result.stdout.replace("\r\n", "\n").splitlines()[0] == "quendrel version " + version


def test_zip_program_loads_the_module_beside_it_under_wine(root, wine_prefix, unzipped, tmp_path):
    # The recorder creates its history file's folder before anything else, so the folder
    # shows that the module was loaded and ran, console or not.
    history = tmp_path / "recorded" / "history.txt"
    result = wine(root, wine_prefix, unzipped / "quendrel.exe", "--run", "cmd", "-o", windows_path(history))
    assert "failed to load" not in result.stderr and "not found in" not in result.stderr, result.stderr
    assert history.parent.is_dir(), result.stderr

    # The control case: the executable alone in another folder.
    lonely = tmp_path / "alone"
    lonely.mkdir()
    shutil.copy2(unzipped / "quendrel.exe", lonely)
    history = tmp_path / "not-recorded" / "history.txt"
    result = wine(root, wine_prefix, lonely / "quendrel.exe", "--run", "cmd", "-o", windows_path(history))
    assert result.returncode == 1
    assert "quendrel: failed to load" in result.stderr and "quendrel_cmd.dll" in result.stderr
    assert not history.parent.exists()


def test_windows_cmake_install_lays_out_the_same_files_as_the_zip(root, unzipped, tmp_path):
    result = run(["cmake", "--install", os.path.join(root, "build", "windows"), "--prefix", str(tmp_path / "w")])
    assert result.returncode == 0, result.stderr
    assert set(tree(tmp_path / "w")) == set(tree(unzipped)) == ZIP_FILES

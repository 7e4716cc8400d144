"""Checks of the release packages that scripts/package writes into dist/, and of
`cmake --install` from the build folders they came from.

Options: --root (the source tree; dist/ and build/ are beneath it) and --wine-prefix (the
prefix the Windows program runs in; the zip checks are skipped without it)."""
import os
import re

import pytest


def pytest_addoption(parser):
    parser.addoption("--root", required=True, help="the source tree, with dist/ and build/")
    parser.addoption("--wine-prefix", default="", help="Wine prefix for the Windows program")


@pytest.fixture(scope="session")
def root(request):
    return os.path.abspath(request.config.getoption("--root"))


@pytest.fixture(scope="session")
def version(root):
    """The project version: the one place it is written."""
    with open(os.path.join(root, "CMakeLists.txt")) as f:
        match = re.search(r"^project\(quendrel VERSION ([0-9.]+)", f.read(), re.M)
    assert match, "no project version in CMakeLists.txt"
    return match.group(1)


@pytest.fixture(scope="session")
def wine_prefix(request):
    prefix = request.config.getoption("--wine-prefix")
    if not prefix:
        pytest.skip("no Wine prefix given")
    return os.path.abspath(prefix)

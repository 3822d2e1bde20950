"""Both tools name the project's version, as CMake has it, with --version."""
import os
import subprocess
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("MOVARI_BUILD_DIR", REPO / "build")).resolve()


def project_version():
    for line in (BUILD / "CMakeCache.txt").read_text().splitlines():
        if line.startswith("CMAKE_PROJECT_VERSION:"):
            return line.partition("=")[2]
    raise AssertionError(f"{BUILD}/CMakeCache.txt names no project version")


@pytest.mark.parametrize("tool, name", [
    (BUILD / "programs" / "mlso_token" / "movari-mlso-token", "movari-mlso-token"),
    (BUILD / "programs" / "movari_check_files" / "movari-check-files", "movari-check-files"),
])
def test_version(tool, name):
    if not tool.exists():
        pytest.fail(f"{tool} is not built (MOVARI_BUILD_DIR names the build)")
    p = subprocess.run([str(tool), "--version"], capture_output=True, text=True, timeout=30)
    assert (p.returncode, p.stdout, p.stderr) == (0, f"{name} {project_version()}\n", "")


def test_the_source_copy_of_the_checker_says_it_has_no_version():
    checker = REPO / "programs" / "movari_check_files" / "movari_check_files.py"
    p = subprocess.run(["/usr/bin/python3", str(checker), "--version"], capture_output=True, text=True,
                       timeout=30)
    assert p.returncode == 0 and p.stdout == "movari-check-files (unreleased: run from the source tree)\n"


def test_the_package_names_the_same_version():
    changelog = (REPO / "debian" / "changelog").read_text().splitlines()[0]
    assert f"({project_version()})" in changelog

"""Shared set-up of the Python client's tests.

The run gets a registry of its own: TARVIX_REGISTRY_DIR points to a fresh
folder before the platform library is loaded, and the sample component and
Tarvix are registered there with tarvix-regsvr. The build tells where its
files are through the environment (see CMakeLists.txt): TARVIX_PLATFORM,
TARVIX_REGSVR, TARVIX_LIBRARY, TARVIX_SAMPLE_COMPONENT and TARVIX_CORPUS_DIR.
"""

import ctypes
import gc
import os
import shutil
import subprocess
import tempfile

import pytest

_registry = tempfile.mkdtemp(prefix="tarvix-python-registry-")
os.environ["TARVIX_REGISTRY_DIR"] = _registry


def _build_file(name):
    path = os.environ.get(name)
    if not path:
        pytest.exit(f"{name} is not set: run these tests through ctest", returncode=2)
    return path


def _register(module):
    # The tool is a program of the build; it needs none of the preloads this
    # process runs with.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    done = subprocess.run([_build_file("TARVIX_REGSVR"), module], env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr


@pytest.fixture(scope="session", autouse=True)
def registry():
    _register(_build_file("TARVIX_SAMPLE_COMPONENT"))
    _register(_build_file("TARVIX_LIBRARY"))
    yield _registry
    shutil.rmtree(_registry, ignore_errors=True)


class Module:
    """A component module as the runtime loaded it: loading the same path
    again gives the same module, so its DllCanUnloadNow reads the live
    count."""

    def __init__(self, path):
        self.library = ctypes.CDLL(path)
        self.library.DllCanUnloadNow.restype = ctypes.c_int32

    def can_unload(self):
        gc.collect()
        return self.library.DllCanUnloadNow() == 0


@pytest.fixture(scope="session")
def sample_module(registry):
    return Module(_build_file("TARVIX_SAMPLE_COMPONENT"))


@pytest.fixture(scope="session")
def tarvix_module(registry):
    return Module(_build_file("TARVIX_LIBRARY"))


@pytest.fixture
def workdir():
    folder = tempfile.mkdtemp(prefix="tarvix-python-")
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture(scope="session")
def corpus_dir():
    return _build_file("TARVIX_CORPUS_DIR")

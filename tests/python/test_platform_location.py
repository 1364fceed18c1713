"""Where the client finds the platform library, and what it says when the
library is not there. Each case runs a fresh interpreter, since a process
loads the library once."""

import os
import shutil
import subprocess
import sys

import pytest

PACKAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python", "tarvix")
CREATE_SAMPLE = "import tarvix; print(tarvix.Dispatch('Tarvix.Sample').Name)"


def run(code, pythonpath, platform=None, cwd=None):
    env = dict(os.environ, PYTHONPATH=pythonpath)
    env.pop("TARVIX_PLATFORM", None)
    if platform is not None:
        env["TARVIX_PLATFORM"] = platform
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, cwd=cwd)


def copy_package(into):
    os.makedirs(into, exist_ok=True)
    shutil.copytree(PACKAGE, os.path.join(into, "tarvix"), ignore=shutil.ignore_patterns("__pycache__"))
    return into


# (id, folder of the package below the tree, folder of the library below it)
LAYOUTS = [
    ("BesideThePackage", "lib", "lib"),
    ("InstalledSitePackages", "lib/python3/site-packages", "lib"),
    ("InstalledDistPackages", "lib/python3/dist-packages", "lib"),
    ("CheckoutReleaseBuild", "python", "build/release/lib"),
    ("CheckoutTestBuild", "python", "build/test/lib"),
]


@pytest.mark.parametrize("name,package_dir,library_dir", LAYOUTS, ids=[l[0] for l in LAYOUTS])
def test_library_found_in_layout(workdir, registry, name, package_dir, library_dir):
    pythonpath = copy_package(os.path.join(workdir, package_dir))
    os.makedirs(os.path.join(workdir, library_dir), exist_ok=True)
    os.symlink(os.environ["TARVIX_PLATFORM"], os.path.join(workdir, library_dir, "libtarvix-platform.so.1"))
    done = run(CREATE_SAMPLE, pythonpath)
    assert (done.returncode, done.stdout, done.stderr) == (0, "sample\n", "")


def test_library_found_on_the_loader_search_path(workdir, registry):
    pythonpath = copy_package(os.path.join(workdir, "site"))
    os.makedirs(os.path.join(workdir, "usr"))
    os.symlink(os.environ["TARVIX_PLATFORM"], os.path.join(workdir, "usr", "libtarvix-platform.so.1"))
    env = dict(os.environ, PYTHONPATH=pythonpath, LD_LIBRARY_PATH=os.path.join(workdir, "usr"))
    env.pop("TARVIX_PLATFORM")
    done = subprocess.run([sys.executable, "-c", CREATE_SAMPLE], env=env, capture_output=True, text=True)
    assert (done.returncode, done.stdout, done.stderr) == (0, "sample\n", "")


def test_pip_installs_the_package_offline(workdir, registry):
    source = shutil.copytree(os.path.dirname(PACKAGE), os.path.join(workdir, "source"),
                             ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
    target = os.path.join(workdir, "target")
    tool_env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    installed = subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-deps",
                                "--no-index", "--target", target, source],
                               env=tool_env, capture_output=True, text=True)
    assert installed.returncode == 0, installed.stdout + installed.stderr
    done = run(CREATE_SAMPLE, target, platform=os.environ["TARVIX_PLATFORM"], cwd=workdir)
    assert (done.returncode, done.stdout, done.stderr) == (0, "sample\n", "")


def test_environment_variable_comes_first(workdir, registry):
    pythonpath = copy_package(os.path.join(workdir, "lib"))
    open(os.path.join(workdir, "lib", "libtarvix-platform.so.1"), "wb").close()  # would fail to load
    done = run(CREATE_SAMPLE, pythonpath, platform=os.environ["TARVIX_PLATFORM"])
    assert (done.returncode, done.stdout) == (0, "sample\n")


def test_missing_library_names_every_place_looked_at(workdir):
    pythonpath = copy_package(os.path.join(workdir, "python"))
    done = run(CREATE_SAMPLE, pythonpath)
    assert done.returncode == 1
    last = done.stderr.strip().splitlines()[-1]
    assert last == (
        "tarvix._platform.PlatformNotFound: the platform library libtarvix-platform.so.1 was not found; looked at: "
        f"{workdir}/python/libtarvix-platform.so.1 (beside the package); "
        f"{workdir}/build/release/lib/libtarvix-platform.so.1 (the checkout's build folder); "
        f"{workdir}/build/test/lib/libtarvix-platform.so.1 (the checkout's build folder); "
        "libtarvix-platform.so.1 (the loader's search path). Set TARVIX_PLATFORM to its path, or build it (./run.sh)")


def test_named_library_that_is_missing(workdir):
    done = run(CREATE_SAMPLE, os.path.dirname(PACKAGE), platform=os.path.join(workdir, "nowhere.so"))
    assert done.stderr.strip().splitlines()[-1] == (
        "tarvix._platform.PlatformNotFound: the platform library libtarvix-platform.so.1 was not found; looked at: "
        f"{workdir}/nowhere.so (TARVIX_PLATFORM). Set TARVIX_PLATFORM to its path, or build it (./run.sh)")


def test_named_file_that_is_no_library(workdir):
    bogus = os.path.join(workdir, "bogus.so")
    with open(bogus, "w") as out:
        out.write("not a library\n" * 100)
    done = run(CREATE_SAMPLE, os.path.dirname(PACKAGE), platform=bogus)
    last = done.stderr.strip().splitlines()[-1]
    assert last.startswith(f"tarvix._platform.PlatformNotFound: the platform library {bogus} (TARVIX_PLATFORM) "
                           "cannot be loaded: ")
    assert "invalid ELF header" in last


def test_cmake_install_puts_the_package_beside_the_library(workdir, registry):
    prefix = os.path.join(workdir, "prefix")
    tool_env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    installed = subprocess.run(["cmake", "--install", os.environ["TARVIX_BUILD_DIR"], "--prefix", prefix],
                               env=tool_env, capture_output=True, text=True)
    assert installed.returncode == 0, installed.stderr
    lib = os.path.join(prefix, "lib")
    assert os.path.isfile(os.path.join(lib, "tarvix", "__init__.py"))
    # The installed platform library serves the installed Tarvix; a module
    # registered from the build tree was built against another platform
    # library, and the component runtime would pass it over.
    registry_dir = os.path.join(workdir, "installed-registry")
    registered = subprocess.run([os.environ["TARVIX_REGSVR"], os.path.join(lib, "libtarvix.so.1")],
                                env=dict(tool_env, TARVIX_REGISTRY_DIR=registry_dir), capture_output=True, text=True)
    assert registered.returncode == 0, registered.stdout + registered.stderr
    done = subprocess.run(
        [sys.executable, "-c", "import tarvix, tarvix._platform as p; f = tarvix.Dispatch('Tarvix.SSFile');"
         "print(f.Initialize.__class__.__name__ != ''); print(p.load()._name)"],
        env=dict({k: v for k, v in os.environ.items() if k != "TARVIX_PLATFORM"}, PYTHONPATH=lib,
                 TARVIX_REGISTRY_DIR=registry_dir), capture_output=True, text=True, cwd=workdir)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == f"True\n{lib}/libtarvix-platform.so.1\n"

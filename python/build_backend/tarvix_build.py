"""The package's own build backend (PEP 517 and PEP 660), so that
``pip install ./python`` needs nothing from the network: pip builds in an
isolated environment, and this backend needs only the standard library
(setuptools, in a fresh virtual environment, would need ``wheel`` too).

The package is pure Python: a wheel holds the ``tarvix`` folder as it is,
with the metadata read from pyproject.toml's [project] table (its plain
``key = "value"`` lines: name, version, description, readme,
requires-python).
"""
import base64
import hashlib
import io
import os
import pathlib
import re
import tarfile
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
PACKAGE = "tarvix"


def _project():
    text = (ROOT / "pyproject.toml").read_text(encoding="utf-8")
    table = re.search(r"^\[project\]\s*$(.*?)(?=^\[|\Z)", text, re.M | re.S)
    if table is None:
        raise RuntimeError("pyproject.toml has no [project] table")
    fields = dict(re.findall(r'^([A-Za-z-]+)\s*=\s*"([^"]*)"\s*$', table.group(1), re.M))
    for key in ("name", "version"):
        if key not in fields:
            raise RuntimeError(f"pyproject.toml's [project] table has no {key}")
    return fields


def _metadata(fields):
    lines = ["Metadata-Version: 2.1", f"Name: {fields['name']}", f"Version: {fields['version']}"]
    if "description" in fields:
        lines.append(f"Summary: {fields['description']}")
    if "requires-python" in fields:
        lines.append(f"Requires-Python: {fields['requires-python']}")
    body = ""
    if "readme" in fields:
        lines.append("Description-Content-Type: text/markdown")
        body = (ROOT / fields["readme"]).read_text(encoding="utf-8")
    return "\n".join(lines) + "\n\n" + body


def _dist_info(fields):
    return f"{fields['name']}-{fields['version']}.dist-info"


def _package_files():
    for path in sorted((ROOT / PACKAGE).rglob("*.py")):
        yield path.relative_to(ROOT).as_posix(), path.read_bytes()


def _write_wheel(wheel_directory, files):
    fields = _project()
    dist_info = _dist_info(fields)
    files = list(files) + [
        (f"{dist_info}/METADATA", _metadata(fields).encode("utf-8")),
        (f"{dist_info}/WHEEL",
         b"Wheel-Version: 1.0\nGenerator: tarvix_build\nRoot-Is-Purelib: true\nTag: py3-none-any\n"),
    ]
    record = []
    name = f"{fields['name']}-{fields['version']}-py3-none-any.whl"
    with zipfile.ZipFile(os.path.join(wheel_directory, name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for arcname, data in files:
            wheel.writestr(zipfile.ZipInfo(arcname, date_time=(1980, 1, 1, 0, 0, 0)), data)
            digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
            record.append(f"{arcname},sha256={digest},{len(data)}")
        record.append(f"{dist_info}/RECORD,,")
        wheel.writestr(zipfile.ZipInfo(f"{dist_info}/RECORD", date_time=(1980, 1, 1, 0, 0, 0)),
                       "\n".join(record) + "\n")
    return name


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    fields = _project()
    folder = pathlib.Path(metadata_directory) / _dist_info(fields)
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "METADATA").write_text(_metadata(fields), encoding="utf-8")
    return folder.name


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _write_wheel(wheel_directory, _package_files())


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # A path file that puts the source folder on sys.path.
    return _write_wheel(wheel_directory, [(f"__editable__.{PACKAGE}.pth", f"{ROOT}\n".encode("utf-8"))])


def build_sdist(sdist_directory, config_settings=None):
    fields = _project()
    base = f"{fields['name']}-{fields['version']}"
    name = f"{base}.tar.gz"
    members = ["pyproject.toml", "build_backend/tarvix_build.py"] + [p for p, _ in _package_files()]
    if "readme" in fields:
        members.append(fields["readme"])
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        for member in members:
            data = (ROOT / member).read_bytes()
            info = tarfile.TarInfo(f"{base}/{member}")
            info.size = len(data)
            info.mode = 0o644
            sdist.addfile(info, io.BytesIO(data))
    return name

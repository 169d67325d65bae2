"""Builds the pelmap extension module through the project's CMake build.

The one CMake description of the library (which sources, which processor
paths, which flags) serves the package too: this script configures the
source tree above it for the interpreter running it, builds the module and
puts it where setuptools packs it.  Run it through pip, from a pelmap
source tree:

    python3 -m pip install --no-build-isolation ./python
    python3 -m pip wheel --no-build-isolation --no-deps ./python -w dist
"""

import importlib.util
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
HEADER = ROOT / "include" / "pelmap.h"
API_TOOL = ROOT / "tools" / "pelmap_api.py"


def version():
    """PELMAP_VERSION_STRING, read from pelmap.h by the project's one parse
    of it."""
    if not HEADER.exists() or not API_TOOL.exists():
        sys.exit("pelmap: build the package from a pelmap source tree (no %s)" % HEADER)
    found = importlib.util.spec_from_file_location("pelmap_api", API_TOOL)
    api = importlib.util.module_from_spec(found)
    found.loader.exec_module(api)
    constants = {c["name"]: c["value"] for c in api.parse(str(HEADER))["constants"]}
    return constants["PELMAP_VERSION_STRING"]


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        args = [
            "-DPython_EXECUTABLE=" + sys.executable,
            "-DCMAKE_BUILD_TYPE=Release",
            "-DBUILD_SHARED_LIBS=OFF",
            "-DPELMAP_BUILD_PYTHON=ON",
            "-DPELMAP_PYTHON_REQUIRED=ON",
            "-DPELMAP_BUILD_TESTS=OFF",
            "-DPELMAP_BUILD_DRIVER=OFF",
            "-DPELMAP_INSTALL=OFF",
        ]
        try:
            import pybind11

            args.append("-Dpybind11_DIR=" + pybind11.get_cmake_dir())
        except ImportError:
            pass  # the system's CMake files (pybind11-dev) may still have it
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(8, os.cpu_count() or 1)))
        subprocess.check_call(["cmake", "-S", str(ROOT), "-B", str(build)] + args)
        subprocess.check_call(
            ["cmake", "--build", str(build), "--target", "pelmap_python", "-j", jobs])
        suffix = Path(self.get_ext_filename("x")).suffix
        built = [p for p in (build / "python" / "pelmap").iterdir()
                 if p.name.startswith("_pelmap") and p.name.endswith(suffix)]
        if len(built) != 1:
            sys.exit("pelmap: the CMake build made no single module in %s" % built)
        dest = Path(self.get_ext_fullpath(ext.name))
        dest.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], dest)


setup(
    version=version(),
    package_dir={"": "src"},
    packages=["pelmap"],
    package_data={"pelmap": ["py.typed", "_pelmap.pyi"]},
    ext_modules=[Extension("pelmap._pelmap", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)

#!/usr/bin/env python3
"""ReadLong on a storage, 10,000 calls, from Python through the tarvix
package against the same calls from C++ through IDispatch::Invoke, side by
side in one run, as medians and ratios.

    bench/python/run.py [--build build/release] [--calls 10000] [--rounds 7]

Each round runs the C++ program (python_readlong_dispatch, its own process;
only its calls are timed) and then, in this process, the Python forms:

  python         root.ReadLong("Count", 0): attribute lookup, argument
                 conversion, Invoke, result conversion, as a script writes it
  method kept    read = root.ReadLong once, then read("Count", 0): the same
                 without the attribute lookup
  ctypes floor   IDispatch::Invoke called through ctypes with arguments
                 built once: what crossing into C costs by itself
  c++            the C++ program: arguments built per call, Invoke, result

The differences between neighbouring rows say where the time goes. Times
are CPU time of the process (time.process_time_ns here, CLOCK_PROCESS_CPUTIME_ID
in the C++ program), so that a machine shared with other work counts only
the benchmark's share. Tarvix is registered in a temporary registry for the
run.
"""

import argparse
import ctypes
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

CHECKOUT = pathlib.Path(__file__).resolve().parents[2]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(CHECKOUT / "build" / "release"))
    parser.add_argument("--calls", type=int, default=10000)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    folder = tempfile.mkdtemp(prefix="tarvix-python-bench-")
    os.environ["TARVIX_REGISTRY_DIR"] = os.path.join(folder, "registry")
    os.environ["TARVIX_PLATFORM"] = str(build / "lib" / "libtarvix-platform.so.1")
    subprocess.run([str(build / "bin" / "tarvix-regsvr"), str(build / "lib" / "libtarvix.so.1")], check=True,
                   stdout=subprocess.DEVNULL)
    sys.path.insert(0, str(CHECKOUT / "python"))
    import tarvix
    from tarvix import _com, _platform

    f = tarvix.Dispatch("Tarvix.SSFile")
    f.Initialize(os.path.join(folder, "python.cfb"), True)
    root = f.Root
    root.WriteLong("Count", 5)
    calls = args.calls

    def python_calls():
        for _ in range(calls):
            root.ReadLong("Count", 0)

    def method_kept():
        read = root.ReadLong
        for _ in range(calls):
            read("Count", 0)

    def ctypes_floor():
        library = _platform.load()
        values = (_platform.VARIANT * 2)()
        values[0].vt = tarvix.VT_I4
        values[1].vt = tarvix.VT_BSTR
        values[1].v.bstrVal = _com.alloc_bstr("Count")
        params = _platform.DISPPARAMS(values, None, 2, 0)
        result = _platform.VARIANT()
        dispid = root._members().members["readlong"].dispid
        invoke = _com.call(root._pointer, _com.INVOKE, ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p,
                           ctypes.c_uint32, ctypes.c_uint16, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                           ctypes.c_void_p)
        pointer, iid, params_ref, result_ref = root._pointer, ctypes.byref(_com.IID_NULL), ctypes.byref(params), \
            ctypes.byref(result)
        for _ in range(calls):
            invoke(pointer, dispid, iid, 0, 1, params_ref, result_ref, None, None)
        assert result.vt == tarvix.VT_I4 and result.v.lVal == 5
        library.VariantClear(values[1])

    def timed(body):
        start = time.process_time_ns()
        body()
        return (time.process_time_ns() - start) / calls

    figures = {"python": [], "method kept": [], "ctypes floor": [], "c++": []}
    program = build / "bin" / "python_readlong_dispatch"
    for round_number in range(args.rounds):
        done = subprocess.run([str(program), os.path.join(folder, f"cpp{round_number}.cfb"), str(calls), "1"],
                              check=True, capture_output=True, text=True)
        figures["c++"].append(float(done.stdout.split()[0]))
        figures["python"].append(timed(python_calls))
        figures["method kept"].append(timed(method_kept))
        figures["ctypes floor"].append(timed(ctypes_floor))
    del f, root

    floor = statistics.median(figures["c++"])
    print(f"ReadLong(\"Count\", 0) on a storage, {calls:,} calls, medians of {args.rounds} rounds")
    print(f"{'':14}{'ns/call':>10}{'x c++':>9}{'min':>10}{'max':>10}")
    for name, values in figures.items():
        median = statistics.median(values)
        print(f"{name:14}{median:10.0f}{median / floor:8.1f}x{min(values):10.0f}{max(values):10.0f}")
    python, kept, crossing = (statistics.median(figures[k]) for k in ("python", "method kept", "ctypes floor"))
    print("where the Python call's time goes (medians):")
    print(f"  attribute lookup and method object     {python - kept:8.0f} ns")
    print(f"  arguments, result, wrappers (Python)   {kept - crossing:8.0f} ns")
    print(f"  ctypes crossing beyond the C++ call    {crossing - floor:8.0f} ns")
    print(f"  the call itself (as from C++)          {floor:8.0f} ns")
    return 0


if __name__ == "__main__":
    sys.exit(main())

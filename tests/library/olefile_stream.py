#!/usr/bin/python3
"""The independent reader and writer of stream bytes for the library's tests.

    olefile_stream.py read FILE PATH        prints the stream's bytes as hex
    olefile_stream.py write FILE PATH HEX   overwrites the stream's bytes
                                            (HEX must have the stream's size)
    olefile_stream.py list FILE             prints every stream's path, one a
                                            line, in UTF-8

PATH is "/"-separated from the root storage. Hex is upper-case pairs
separated by single spaces ("05 00 00 00"); an empty stream is "".
"""
import sys

import olefile


def main(argv):
    command, file_name = argv[1], argv[2]
    if command == "list":
        with olefile.OleFileIO(file_name) as ole:
            for entry in ole.listdir(streams=True, storages=False):
                sys.stdout.buffer.write(("/".join(entry) + "\n").encode("utf-8", "surrogatepass"))
        return 0
    path = argv[3]
    if command == "read":
        with olefile.OleFileIO(file_name) as ole:
            data = ole.openstream(path).read()
        print(" ".join("%02X" % b for b in data))
        return 0
    if command == "write":
        data = bytes.fromhex(argv[4]) if len(argv) > 4 else b""
        with olefile.OleFileIO(file_name, write_mode=True) as ole:
            ole.write_stream(path, data)
        return 0
    print("unknown command", command, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

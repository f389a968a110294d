#!/usr/bin/env python3
"""Runs a command and notes the processor time of its process at the end of
the load pass.

    watch_load.py ERR_FILE LOAD_FILE COMMAND...

COMMAND is `/usr/bin/time -v -o FILE vesko ...` (or the tool alone). Its
standard error goes to ERR_FILE through a pipe, line by line; standard
output and the exit status are passed through. When the tool writes the line
that ends its load pass ("\\tload  N images."), the user and system time of
the tool's process (all its threads) are read from /proc, and LOAD_FILE gets

    load_cpu=SECONDS      processor time from the start to the end of loading
    load_wall=SECONDS     wall time from the start to the end of loading

The tool's process is the command itself or, under /usr/bin/time, its only
child. The wall time counts from just before the command starts, so it
includes starting the process (a millisecond or two).
"""
import os
import subprocess
import sys
import time

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
    return (int(fields[11]) + int(fields[12])) / TICKS


def tool_pid(pid):
    """The command's process, or its only child when it is GNU time."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            children = f.read().split()
    except OSError:
        return pid
    return int(children[0]) if len(children) == 1 else pid


def main():
    if len(sys.argv) < 4:
        sys.exit("usage: watch_load.py ERR_FILE LOAD_FILE COMMAND...")
    err_path, load_path, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    wraps = os.path.basename(command[0]) == "time"
    start = time.monotonic()
    child = subprocess.Popen(command, stderr=subprocess.PIPE)
    watched = None
    facts = {}
    with open(err_path, "wb") as err:
        for line in child.stderr:
            err.write(line)
            if watched is None:
                watched = tool_pid(child.pid) if wraps else child.pid
            if "load_cpu" not in facts and line.startswith(b"\tload "):
                wall = time.monotonic() - start
                try:
                    facts["load_cpu"] = cpu_seconds(watched)
                    facts["load_wall"] = wall
                except OSError:
                    pass
    status = child.wait()
    with open(load_path, "w") as out:
        for key, value in facts.items():
            out.write(f"{key}={value:.4f}\n")
    sys.exit(status)


if __name__ == "__main__":
    main()

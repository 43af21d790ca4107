#!/usr/bin/python3
"""Feeds a running Lumtar a stream through a pseudo-terminal and reports the
program's memory and CPU every 5 seconds (not a test: run by hand).

usage: pty_stream.py ROOT RATE SECONDS PIDFILE [TEXT]

Makes ROOT/dev/ttyACM0 a link to a new pseudo-terminal and prints its path;
once the process that PIDFILE names has the port open (start Lumtar with
LUMTAR_DEVICE_ROOT=ROOT and press Connect), sends TEXT (default "A": a stream without line ends) over and over
at RATE bytes a second for SECONDS, then waits until it is ended. Bytes that
the terminal leaves unread hold the writer back, so the rate shown is the
rate taken.
"""
import os
import select
import sys
import time
import tty


def main():
    root, rate, seconds, pidfile = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    text = sys.argv[5].encode() if len(sys.argv) > 5 else b"A"
    master, slave = os.openpty()
    tty.setraw(slave)
    tty.setraw(master)
    link = os.path.join(root, "dev", "ttyACM0")
    os.makedirs(os.path.dirname(link), exist_ok=True)
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.ttyname(slave), link)
    print("port", os.ttyname(slave), flush=True)
    port = os.ttyname(slave)
    while True:
        try:
            pid = int(open(pidfile).read())
            fds = "/proc/%d/fd" % pid
            if any(os.readlink(os.path.join(fds, fd)) == port for fd in os.listdir(fds)):
                break
        except (OSError, ValueError):
            pass
        time.sleep(0.2)
    tick = os.sysconf("SC_CLK_TCK")

    def usage():
        fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
        cpu = (int(fields[11]) + int(fields[12])) / tick
        rss = int(open("/proc/%d/statm" % pid).read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 1e6
        return cpu, rss

    chunk = (text * (int(rate) // len(text) + 1))[: max(1, int(rate / 10))]
    cpu0, _ = usage()
    start = time.monotonic()
    sent = 0
    report = 0.0
    while True:
        t = time.monotonic() - start
        if t >= seconds:
            break
        due = int(rate * t)
        while sent < due and select.select([], [master], [], 0.05)[1]:
            sent += os.write(master, chunk[: due - sent])
        if t >= report:
            cpu, rss = usage()
            print("t=%5.1f s  sent %7.1f MB  %5.2f MB/s  rss %6.1f MB  cpu %5.1f %%"
                  % (t, sent / 1e6, sent / 1e6 / max(t, 1e-3), rss, 100 * (cpu - cpu0) / max(t, 1e-3)), flush=True)
            report += 5
        time.sleep(0.01)
    cpu, rss = usage()
    t = time.monotonic() - start
    print("end: sent %.1f MB in %.1f s, rss %.1f MB, mean cpu %.1f %%" % (sent / 1e6, t, rss, 100 * (cpu - cpu0) / t), flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Types into the DirectInput probe's window with xdotool: starts the probe (under Wine), waits for
it to be ready, focuses its window, holds the A key until the probe reports it pressed, releases it
and waits for the release. Exits with the probe's status."""
import subprocess
import sys
import threading
import time


def main():
    probe = sys.argv[1:]
    proc = subprocess.Popen(probe, stdout=subprocess.PIPE, text=True)
    lines = []
    seen = threading.Condition()

    def reader():
        for line in proc.stdout:
            sys.stdout.write(line)
            sys.stdout.flush()
            with seen:
                lines.append(line.strip())
                seen.notify_all()

    thread = threading.Thread(target=reader, daemon=True)
    thread.start()

    def wait_for(prefix, seconds):
        deadline = time.time() + seconds
        with seen:
            while time.time() < deadline:
                for line in lines:
                    if line.startswith(prefix):
                        return line
                if proc.poll() is not None and not thread.is_alive():
                    return None
                seen.wait(0.2)
        return None

    def xdo(*args):
        return subprocess.run(["xdotool", *args], capture_output=True, text=True)

    ok = False
    try:
        ready = wait_for("READY ", 120)
        if ready is None:
            print("dinput_keys: the probe never got ready")
            return 1
        title = ready[len("READY "):]
        window = ""
        for _ in range(50):
            found = xdo("search", "--name", title).stdout.split()
            if found:
                window = found[-1]
                break
            time.sleep(0.1)
        if not window:
            print("dinput_keys: no window named", title)
            return 1
        for attempt in range(5):
            xdo("windowfocus", "--sync", window)
            time.sleep(0.3)
            xdo("keydown", "a")
            if wait_for("PRESSED", 4):
                break
            xdo("keyup", "a")
            time.sleep(0.3)
        else:
            print("dinput_keys: the key was never reported pressed")
            return 1
        time.sleep(0.2)
        xdo("keyup", "a")
        ok = wait_for("RELEASED", 10) is not None
        if not ok:
            print("dinput_keys: the key was never reported released")
    finally:
        xdo("keyup", "a")
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return proc.returncode if ok else 1


if __name__ == "__main__":
    sys.exit(main())

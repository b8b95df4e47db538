"""Starts veridan-server on a free loopback port for a test and stops it again."""
import os
import resource
import shutil
import signal
import subprocess
import tempfile
import time


class Server:
    def __init__(self, program, *args, env=None, limit_files=None):
        self.home = tempfile.mkdtemp(prefix="veridan-server-test-")
        self.err_path = os.path.join(self.home, "stderr.txt")
        self.err = open(self.err_path, "wb")
        self.proc = subprocess.Popen(
            [program, "--sim", "pattern", "--listen", "127.0.0.1:0", "--install-dir",
             self.home, *args],
            stdout=subprocess.PIPE, stderr=self.err, env={**os.environ, **(env or {})},
            preexec_fn=(lambda: resource.setrlimit(resource.RLIMIT_NOFILE,
                                                   (limit_files, limit_files)))
            if limit_files else None)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("listening 127.0.0.1:"):
            self.stop()
            raise RuntimeError("server did not start: " + line + self.log())
        self.port = int(line.rsplit(":", 1)[1])

    def log(self):
        self.err.flush()
        with open(self.err_path, "rb") as f:
            return f.read().decode(errors="replace")

    def status(self, key):
        """A line of /proc/<pid>/status as a number (VmRSS in kB, Threads)."""
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
        raise KeyError(key)

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        """Stops the server; raises unless it ends cleanly (status 0) as SIGTERM asks."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        log = self.log()
        self.err.close()
        self.proc.stdout.close()
        shutil.rmtree(self.home, ignore_errors=True)
        if self.proc.returncode != 0:
            raise RuntimeError(f"server ended with status {self.proc.returncode}: {log[-2000:]}")


def exchange(port, data, timeout=5.0):
    """Sends raw bytes, reads until the server closes; returns the bytes received."""
    import socket
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        out = b""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            chunk = s.recv(65536)
            if not chunk:
                break
            out += chunk
        return out


def split_reply(raw):
    head, _, body = raw.partition(b"\r\n\r\n")
    lines = head.decode().split("\r\n")
    headers = [tuple(p.strip() for p in l.split(":", 1)) for l in lines[1:]]
    return int(lines[0].split()[1]), headers, body

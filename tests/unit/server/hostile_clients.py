#!/usr/bin/python3
"""veridan-server --sim under clients that misbehave, on 127.0.0.1 only and bounded in count and
time: slow senders, a 10 MB head, 1,000 connections, garbage, bad settings, half-closed
sockets. The server must stay up, keep its memory and threads bounded, and change the unit's
settings only through valid requests."""
import json
import os
import random
import resource
import select
import socket
import sys
import threading
import time
import unittest

from server_process import Server, exchange, split_reply

PROGRAM = sys.argv.pop(1)
CONFIG = b"GET /spectrometers/0001/config HTTP/1.1\n\n"


def put(port, body):
    return exchange(port, b"PUT /spectrometers/0001/config HTTP/1.1\r\nContent-Length:"
                    + str(len(body)).encode() + b"\r\n\n" + body + b"\r\n\n")


def fresh_log_second():
    """The log keeps at most 20 lines a second; a test that looks for its line starts anew."""
    time.sleep(1.05)


class Hostile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
        cls.server = Server(PROGRAM, "--max-connections", "200", "--request-timeout-ms", "400")
        exchange(cls.server.port, CONFIG)
        time.sleep(0.1)
        # The event loop, the acquisition thread and the device library's frame reader.
        cls.threads = cls.server.status("Threads")
        assert cls.threads <= 4, cls.threads

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def tearDown(self):
        self.assertTrue(self.server.alive(), self.server.log())
        self.assertEqual(split_reply(exchange(self.server.port, CONFIG))[0], 200)
        self.assertLessEqual(self.server.status("Threads"), self.threads,
                             "no thread per connection")

    def config(self):
        return json.loads(split_reply(exchange(self.server.port, CONFIG))[2])

    def test_slow_sender_gets_408_within_the_request_time(self):
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=5) as s:
            start = time.monotonic()
            reply = b""
            try:
                for ch in b"GET /spectrometers HTTP/1.1\nX-Slow: " + b"a" * 100:
                    if select.select([s], [], [], 0.02)[0]:
                        break  # the server has answered
                    s.send(bytes([ch]))
                while True:
                    chunk = s.recv(4096)
                    if not chunk:
                        break
                    reply += chunk
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.assertLess(time.monotonic() - start, 1.5)
            self.assertGreater(time.monotonic() - start, 0.35)
            self.assertTrue(reply.startswith(b"HTTP/1.1 408 "), reply)

    def test_ten_megabyte_head_is_cut_off(self):
        fresh_log_second()
        rss = self.server.status("VmRSS")
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=5) as s:
            reply = b""
            try:
                s.sendall(b"GET /spectrometers HTTP/1.1\r\nX-Big: " + b"a" * (10 << 20))
            except (BrokenPipeError, ConnectionResetError):
                pass
            try:
                reply = s.recv(4096)
            except ConnectionResetError:
                pass
        # The 400 may be lost to the reset that follows it; what counts is that the server
        # stopped reading early and kept nothing.
        if reply:
            self.assertTrue(reply.startswith(b"HTTP/1.1 400 "), reply[:80])
        self.assertLess(self.server.status("VmRSS") - rss, 4096)
        self.assertIn("request head longer than 8192 bytes", self.server.log())

    def test_a_thousand_connections(self):
        rss = self.server.status("VmRSS")
        socks = [socket.create_connection(("127.0.0.1", self.server.port), timeout=5)
                 for _ in range(1000)]
        time.sleep(0.1)
        self.assertLess(self.server.status("VmRSS") - rss, 16384, "RSS bounded")
        self.assertLess(len(os.listdir(f"/proc/{self.server.proc.pid}/fd")), 200 + 32,
                        "at most 200 connections open")
        # Each one is either refused with 503 or, idle, closed after the request time.
        refused = closed = 0
        for s in socks:
            s.settimeout(3)
            try:
                data = s.recv(200)
            except ConnectionResetError:
                data = b""
            refused += data.startswith(b"HTTP/1.1 503 ")
            closed += data == b""
            s.close()
        self.assertEqual(refused + closed, 1000)
        self.assertGreater(refused, 0)

    def test_garbage_gets_400(self):
        rng = random.Random(7)
        for n in range(50):
            junk = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 3000)))
            if b"\n" not in junk:
                junk += b"\n\n"
            raw = exchange(self.server.port, junk, timeout=3)
            if raw:
                self.assertTrue(raw.startswith(b"HTTP/1.1 4"), (n, raw[:60]))

    def test_bad_settings_change_nothing(self):
        fresh_log_second()
        before = self.config()
        for body in [b'{"int_time":0}', b'{"int_time":"fast"}', b'{"int_time":1e9}',
                     b'{"x_timing":4}', b'{"x_smooth":-1}', b'{"scans_to_avg":1001}',
                     b'{"int_time":40,"command":"reboot"}', b'not json', b'[1,2,3,4]',
                     b'{"int_time":40', b'{}', b'{"int_time":' + b'9' * 900 + b'}']:
            status, _, reply = split_reply(put(self.server.port, body))
            self.assertEqual(status, 400, body)
            self.assertIn("error", json.loads(reply))
        # Too long a body is refused from its Content-Length alone.
        raw = exchange(self.server.port, b"PUT /spectrometers/0001/config HTTP/1.1\r\n"
                       b"Content-Length:5000\r\n\n" + b"{" * 5000)
        self.assertTrue(raw.startswith(b"HTTP/1.1 400 "), raw[:60])
        self.assertEqual(self.config(), before)
        self.assertIn("400 PUT refused: int_time must be 1..60000", self.server.log())
        # A valid one does change it.
        self.assertEqual(split_reply(put(self.server.port, b'{"int_time":41}'))[0], 200)
        self.assertEqual(self.config()["int_time"], 41)
        self.assertEqual(split_reply(put(self.server.port,
                                         str(before["int_time"]).join(
                                             [b'{"int_time":'.decode(), '}']).encode()))[0], 200)

    def test_half_closed_sockets(self):
        # A whole request, then the client's side shut: it still gets its reply.
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=5) as s:
            s.sendall(b"GET /spectrometers HTTP/1.1\n\n")
            s.shutdown(socket.SHUT_WR)
            raw = b""
            while chunk := s.recv(4096):
                raw += chunk
            self.assertEqual(split_reply(raw)[0], 200)
        # Half a request, then shut: closed without a reply.
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=5) as s:
            s.sendall(b"GET /spectrometers HT")
            s.shutdown(socket.SHUT_WR)
            self.assertEqual(s.recv(4096), b"")
        # Nothing at all.
        for _ in range(20):
            with socket.create_connection(("127.0.0.1", self.server.port), timeout=5) as s:
                s.shutdown(socket.SHUT_WR)
                self.assertEqual(s.recv(4096), b"")

    def test_many_clients_at_once_all_answered(self):
        results = []

        def client():
            for _ in range(20):
                status = split_reply(exchange(self.server.port,
                                              b"GET /spectrometers/0001/spectrum HTTP/1.1\n\n"))[0]
                results.append(status)
        threads = [threading.Thread(target=client) for _ in range(16)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(30)
        self.assertEqual(results, [200] * 320)


class FewDescriptors(unittest.TestCase):
    def test_a_low_descriptor_limit_lowers_the_connection_cap(self):
        server = Server(PROGRAM, "--max-connections", "1000", "--request-timeout-ms", "400",
                        limit_files=100)
        try:
            self.assertIn("the descriptor limit 100 allows 36 connections, not 1000", server.log())
            socks = [socket.create_connection(("127.0.0.1", server.port), timeout=5)
                     for _ in range(300)]
            time.sleep(0.1)
            self.assertTrue(server.alive())
            self.assertLessEqual(len(os.listdir(f"/proc/{server.proc.pid}/fd")), 100)
            for s in socks:
                s.close()
            time.sleep(0.5)
            self.assertEqual(split_reply(exchange(server.port, CONFIG))[0], 200)
        finally:
            server.stop()


if __name__ == "__main__":
    unittest.main()

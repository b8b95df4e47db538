#!/usr/bin/python3
"""veridan-server --sim against clients it did not come with: Python's http.client, and raw
sockets sending the program's client's exact LF-only requests."""
import http.client
import json
import sys
import time
import unittest

from server_process import Server, exchange, split_reply

PROGRAM = sys.argv.pop(1)


class PythonClients(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(PROGRAM)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def get(self, path, headers=None):
        c = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=5)
        c.request("GET", path, headers=headers or {})
        r = c.getresponse()
        body = r.read()
        c.close()
        return r, body

    def test_http_client_reads_ids_config_and_spectrum(self):
        r, body = self.get("/spectrometers")
        self.assertEqual(r.status, 200)
        self.assertEqual(r.getheader("Content-Type"), "application/json")
        self.assertEqual(r.msg.get_all("Connection"), ["close"])
        self.assertEqual(json.loads(body), {"device_ids": ["0001"]})

        r, body = self.get("/spectrometers/0001/config")
        config = json.loads(body)
        self.assertEqual(list(config), ["coeffs", "int_time", "x_timing", "x_smooth",
                                        "scans_to_avg"])
        # The simulated unit's EEPROM holds 0.602, -4e-05, 351, 0 (unit scale).
        self.assertEqual(config["coeffs"], [0.602, -4e-05, 351, 0])

        r, body = self.get("/spectrometers/0001/spectrum")
        spectrum = json.loads(body)
        self.assertEqual(len(spectrum["data"]), 2048)
        self.assertTrue(all(isinstance(v, int) for v in spectrum["data"]))
        # The test pattern rises by 4 counts per pixel.
        d = spectrum["data"]
        self.assertTrue(all(d[i + 1] - d[i] == 4 for i in range(100, 1900)))
        self.assertLess(abs(spectrum["timestamp"] / 1000 - time.time()), 60)
        self.assertGreaterEqual(spectrum["frame"], 1)

    def test_errors(self):
        for path, status in [("/", 404), ("/spectrometers/9999/spectrum", 404),
                             ("/spectrometers/0001/nothing", 404)]:
            r, body = self.get(path)
            self.assertEqual(r.status, status, path)
            self.assertIn("error", json.loads(body))
        c = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=5)
        c.request("DELETE", "/spectrometers/0001/config")
        r = c.getresponse()
        self.assertEqual(r.status, 405)
        self.assertEqual(r.getheader("Allow"), "GET, PUT")
        c.close()

    def test_no_compression_whatever_is_offered(self):
        r, body = self.get("/spectrometers/0001/spectrum",
                           {"Accept-Encoding": "br, gzip, deflate", "Connection": "keep-alive"})
        self.assertIsNone(r.getheader("Content-Encoding"))
        self.assertEqual(len(json.loads(body)["data"]), 2048)

    def test_keep_alive_when_asked(self):
        c = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=5)
        frames = []
        for _ in range(5):
            c.request("GET", "/spectrometers/0001/spectrum", headers={"Connection": "keep-alive"})
            r = c.getresponse()
            self.assertEqual(r.msg.get_all("Connection"), ["keep-alive"])
            frames.append(json.loads(r.read())["frame"])
            time.sleep(0.05)
        sock = c.sock
        c.request("GET", "/spectrometers", headers={"Connection": "keep-alive"})
        c.getresponse().read()
        self.assertIs(c.sock, sock, "one connection for every request")
        self.assertEqual(frames, sorted(frames))
        self.assertGreater(frames[-1], frames[0], "new spectra keep coming")
        c.close()

    def test_the_programs_exact_requests(self):
        status, headers, body = split_reply(exchange(self.server.port,
                                                     b"GET /spectrometers HTTP/1.1\n\n"))
        self.assertEqual(status, 200)
        self.assertEqual([h for h in headers if h[0] == "Connection"], [("Connection", "close")])
        key = body.find(b'device_ids":')
        self.assertEqual(body[key + 20:key + 24], b"0001", "the id 20 characters after the key")

        raw = exchange(self.server.port, b"GET /spectrometers/0001/config HTTP/1.1\n\n")
        _, _, body = split_reply(raw)
        key = body.find(b'coeffs":')
        self.assertEqual(body[key + 8:key + 9], b"[")

        raw = exchange(self.server.port, b"GET /spectrometers/0001/spectrum HTTP/1.1\n\n")
        status, headers, body = split_reply(raw)
        self.assertEqual(int(dict(headers)["Content-Length"]), len(body))
        key = body.find(b'data":')
        self.assertEqual(body[key + 6:key + 7], b"[")
        self.assertIn(b'"timestamp":', body)

    def test_put_changes_only_what_it_says(self):
        body = b'{"int_time":37,"x_timing":2,"x_smooth":1,"scans_to_avg":2}'
        raw = exchange(self.server.port,
                       b"PUT /spectrometers/0001/config HTTP/1.1\r\nContent-Length:"
                       + str(len(body)).encode() + b"\r\n\n" + body + b"\r\n\n")
        status, _, reply = split_reply(raw)
        self.assertEqual(status, 200, reply)
        after = json.loads(reply)
        self.assertEqual([after[k] for k in ("int_time", "x_timing", "x_smooth", "scans_to_avg")],
                         [37, 2, 1, 2])
        _, config = self.get("/spectrometers/0001/config")
        self.assertEqual(json.loads(config), after)
        # Back to one scan, so the other tests see frames at the usual pace.
        c = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=5)
        c.request("PUT", "/spectrometers/0001/config", body='{"scans_to_avg":1,"x_smooth":0}')
        self.assertEqual(c.getresponse().status, 200)
        c.close()

    def test_a_spectrum_reply_is_formed_once(self):
        # Replies asked for before the next spectrum are the same bytes, timestamp and all.
        seen = {}
        for _ in range(40):
            raw = exchange(self.server.port, b"GET /spectrometers/0001/spectrum HTTP/1.1\n\n")
            _, _, body = split_reply(raw)
            frame = json.loads(body)["frame"]
            if frame in seen:
                self.assertEqual(seen[frame], body)
            seen[frame] = body
        self.assertLess(len(seen), 40, "some requests came within one spectrum")


class TwoUnits(unittest.TestCase):
    def test_each_unit_by_its_serial_number(self):
        server = Server(PROGRAM, env={"KVD_SIM_DEVICES": "2"})
        try:
            _, _, body = split_reply(exchange(server.port, b"GET /spectrometers HTTP/1.1\n\n"))
            self.assertEqual(json.loads(body), {"device_ids": ["0001", "0002"]})
            for unit in (b"0001", b"0002"):
                raw = exchange(server.port, b"GET /spectrometers/" + unit + b"/spectrum HTTP/1.1\n\n")
                self.assertEqual(len(json.loads(split_reply(raw)[2])["data"]), 2048)
            # The integration time is each unit's own.
            body = b'{"int_time":44}'
            raw = exchange(server.port, b"PUT /spectrometers/0002/config HTTP/1.1\r\n"
                           b"Content-Length:15\r\n\n" + body + b"\r\n\n")
            self.assertEqual(split_reply(raw)[0], 200)
            times = [json.loads(split_reply(exchange(
                server.port, b"GET /spectrometers/" + u + b"/config HTTP/1.1\n\n"))[2])["int_time"]
                for u in (b"0001", b"0002")]
            self.assertNotEqual(times[0], 44)
            self.assertEqual(times[1], 44)
        finally:
            server.stop()


class ReadOnly(unittest.TestCase):
    def test_put_is_refused_and_nothing_changes(self):
        server = Server(PROGRAM, "--read-only")
        try:
            before = split_reply(exchange(server.port,
                                          b"GET /spectrometers/0001/config HTTP/1.1\n\n"))[2]
            body = b'{"int_time":37}'
            raw = exchange(server.port, b"PUT /spectrometers/0001/config HTTP/1.1\r\n"
                           b"Content-Length:15\r\n\n" + body + b"\r\n\n")
            self.assertEqual(split_reply(raw)[0], 403)
            after = split_reply(exchange(server.port,
                                         b"GET /spectrometers/0001/config HTTP/1.1\n\n"))[2]
            self.assertEqual(before, after)
            self.assertIn("PUT refused (read-only)", server.log())
        finally:
            server.stop()


if __name__ == "__main__":
    unittest.main()

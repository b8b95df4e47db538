#!/usr/bin/env python3
"""A spectrometer server written only with Python's standard library, serving fixed replies.

Prints the port it listens on, then answers until killed. Each reply is sent in small pieces
with pauses, and the connection is closed after it."""
import http.server
import json
import sys
import time

ID = "7310042"
COEFFS = [0.8, 0.0004, 350.5, 1.6e-9]
DATA = [round(1000.25 + i * 0.5, 2) for i in range(2048)]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def send_json(self, text):
        body = text.encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.flush()
        for at in range(0, len(body), 1500):
            self.wfile.write(body[at:at + 1500])
            self.wfile.flush()
            time.sleep(0.001)

    def do_GET(self):
        if self.path == "/spectrometers":
            self.send_json(json.dumps({"device_ids": [ID]}, indent=2))
        elif self.path == "/spectrometers/%s/config" % ID:
            self.send_json(json.dumps({"coeffs": COEFFS}))
        elif self.path == "/spectrometers/%s/spectrum" % ID:
            self.send_json(json.dumps({"data": DATA, "timestamp": time.time()}))
        else:
            self.send_error(404)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()

#!/usr/bin/python3
"""The peer of the server benchmark: Python's http.server (a thread per connection) serving
the bytes of one spectrum reply for every GET, closing after it unless asked to keep the
connection. Prints the port, then serves until killed."""
import http.server
import sys

BODY = open(sys.argv[1], "rb").read()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Head and body are two writes; without this the body waits for the client's delayed ACK.
    disable_nagle_algorithm = True

    def do_GET(self):
        keep = self.headers.get("Connection", "").lower() == "keep-alive"
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(BODY)))
        self.send_header("Connection", "keep-alive" if keep else "close")
        self.end_headers()
        self.wfile.write(BODY)
        self.close_connection = not keep

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    request_queue_size = 128  # the default 5 drops connections from 16 clients


server = Server(("127.0.0.1", 0), Handler)
print("listening 127.0.0.1:%d" % server.server_address[1], flush=True)
server.serve_forever()

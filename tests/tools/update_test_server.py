#!/usr/bin/env python3
"""A loopback HTTPS server standing in for the update host in the update client's tests.

usage: update_test_server.py SERVE_DIR WORK_DIR

Makes a certificate for the update host with openssl in WORK_DIR (cert.pem is also the trust
file the client is given), serves the files of SERVE_DIR on 127.0.0.1 at a free port, writes
the port to WORK_DIR/port, and stops when its standard input ends. Besides plain files:
  /redirect          answers 302
  /trickle/NAME      sends NAME in 1 KiB pieces, 0.2 s apart
  /paced/NAME        sends NAME in 64 KiB pieces, 0.5 s apart (a client that reads in large blocks
                     still sees several of them)
  /liar/NAME         announces one byte more than NAME has, then closes
"""
import http.server
import os
import shutil
import ssl
import subprocess
import sys
import threading
import time

HOST = "kovra.invalid"


def make_certificate(work):
    key, cert = os.path.join(work, "key.pem"), os.path.join(work, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-nodes", "-days", "2", "-subj", "/CN=" + HOST, "-addext", "subjectAltName=DNS:" + HOST,
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    return key, cert


def handler_for(serve):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def send_file(self, name, pause=0.0, extra=0, piece=1024):
            path = os.path.join(serve, name)
            if not os.path.isfile(path):
                self.send_error(404)
                return
            with open(path, "rb") as f:
                data = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(data) + extra))
            self.end_headers()
            for at in range(0, len(data), piece):
                self.wfile.write(data[at:at + piece])
                self.wfile.flush()
                time.sleep(pause)

        def do_GET(self):
            if self.path == "/redirect":
                self.send_response(302)
                self.send_header("Location", "https://example.org/")
                self.end_headers()
            elif self.path.startswith("/trickle/"):
                self.send_file(self.path[len("/trickle/"):], pause=0.2)
            elif self.path.startswith("/paced/"):
                self.send_file(self.path[len("/paced/"):], pause=0.5, piece=65536)
            elif self.path.startswith("/liar/"):
                self.send_file(self.path[len("/liar/"):], extra=1)
            else:
                self.send_file(self.path.lstrip("/"))

    return Handler


def main():
    serve, work = sys.argv[1], sys.argv[2]
    key, cert = make_certificate(work)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_for(serve))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(os.path.join(work, "port.tmp"), "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(os.path.join(work, "port.tmp"), os.path.join(work, "port"))
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()

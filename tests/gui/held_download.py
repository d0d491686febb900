#!/usr/bin/env python3
"""A GitLab host on loopback for the desktop smoke test whose archive download stops part way.

Serves one repository's branch head over git's smart HTTP and its archive: the archive's
length is announced, SHARE of it is sent, and then the answer waits until the program ends, so
the window shows the download under way (its bars filled to SHARE). Every other path answers 404. Prints its port on the
first line, then "held" once a download is being held.

Usage: held_download.py SHA SHARE
"""
import http.server
import socketserver
import sys
import threading
import time

SHA = sys.argv[1]
SHARE = float(sys.argv[2])
SIZE = 4 * 1024 * 1024


def pkt(line):
    data = line.encode()
    return b'%04x' % (len(data) + 4) + data


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path.endswith('.git/info/refs?service=git-upload-pack'):
            body = (pkt('# service=git-upload-pack\n') + b'0000' +
                    pkt(f'{SHA} HEAD\0symref=HEAD:refs/heads/main agent=git/2\n') +
                    pkt(f'{SHA} refs/heads/main\n') + b'0000')
            self.send_response(200)
            self.send_header('Content-Type', 'application/x-git-upload-pack-advertisement')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if '/-/archive/' in self.path and self.path.endswith('.zip'):
            self.send_response(200)
            self.send_header('Content-Type', 'application/zip')
            self.send_header('Content-Length', str(SIZE))
            self.end_headers()
            # The program shows the progress of a burst at most a few times a second: the last
            # piece comes a moment after the rest, so that the share it stops at is shown.
            share = int(SIZE * SHARE)
            self.wfile.write(b'PK' + b'\0' * (share - 4096 - 2))
            self.wfile.flush()
            time.sleep(0.8)
            self.wfile.write(b'\0' * 4096)
            self.wfile.flush()
            print('held', flush=True)
            while True:
                time.sleep(3600)
        self.send_response(404)
        self.send_header('Content-Length', '0')
        self.end_headers()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
try:
    while True:
        time.sleep(3600)
except KeyboardInterrupt:
    pass

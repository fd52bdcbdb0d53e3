#!/usr/bin/python3
"""A fake WeChat server API for the benchmarks: hands out an access token, accepts every
subscription message, and signs code N in as the open id open-N (HTTP/1.1, so the client keeps
its connections).

    fake_wechat.py PORT [DELAY_MS]   serves on 127.0.0.1:PORT, answering each message after
                                     DELAY_MS (0); GET /count answers the messages received
"""
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

delay = float(sys.argv[2]) / 1000 if len(sys.argv) > 2 else 0.0

received = 0
counting = threading.Lock()  # messages arrive on several threads at once


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body leave in two writes: without this, Nagle's algorithm and the client's
    # delayed acknowledgement hold every answer for 40 ms.
    disable_nagle_algorithm = True

    def answer(self, body):
        data = json.dumps(body).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path.startswith("/cgi-bin/token"):
            self.answer({"access_token": "BENCH-TOKEN", "expires_in": 7200})
        elif self.path.startswith("/sns/jscode2session"):
            code = parse_qs(urlparse(self.path).query).get("js_code", [""])[0]
            self.answer({"openid": "open-" + code, "session_key": "c2Vzc2lvbi1rZXk="})
        elif self.path == "/count":
            self.answer({"received": received})
        else:
            self.answer({"errcode": 404, "errmsg": "not found"})

    def do_POST(self):
        global received
        length = int(self.headers.get("Content-Length", "0"))
        body = json.loads(self.rfile.read(length) or b"{}")
        ok = self.path.startswith("/cgi-bin/message/subscribe/send") and body.get("touser")
        if delay:
            time.sleep(delay)
        if ok:
            with counting:
                received += 1
        self.answer({"errcode": 0, "errmsg": "ok"} if ok else {"errcode": 47003, "errmsg": "argument invalid"})

    def log_message(self, *args):
        pass


ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()

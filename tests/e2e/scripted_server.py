"""A loopback HTTP server that plays back the answers a case lists, one per
request, in order, and logs every request target. Faults are attributes of
an answer (see cases/README.md)."""

import gzip
import http.server
import socket
import struct
import sys
import threading
import time

import textcodec


class QuietServer(http.server.ThreadingHTTPServer):
    """A client that hangs up is part of the cases (a command interrupted or
    failing mid-answer): the server says nothing of it, and still reports
    anything else."""
    daemon_threads = True

    def handle_error(self, request, client_address):
        if isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
            return
        super().handle_error(request, client_address)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Answer:
    def __init__(self, attrs, body):
        self.attrs = attrs
        self.body = body


class ScriptedServer:
    def __init__(self, answers, log_path):
        self.answers = answers
        self.next = 0
        self.lock = threading.Lock()
        self.log = open(log_path, "a", encoding="utf-8")
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                server.handle(self)

        self.httpd = QuietServer(("127.0.0.1", 0), Handler)
        self.base_url = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever,
                                       kwargs={"poll_interval": 0.05})
        self.thread.daemon = True
        self.thread.start()

    def take(self):
        with self.lock:
            if self.next < len(self.answers):
                answer = self.answers[self.next]
                if "repeat" not in answer.attrs:
                    self.next += 1
                return answer
            return None

    def handle(self, h):
        with self.lock:
            self.log.write("GET %s\n" % h.path)
            self.log.flush()
        answer = self.take()
        if answer is None:
            body = b"no more answers\n"
            h.send_response(404)
            h.send_header("Content-Length", str(len(body)))
            h.end_headers()
            h.wfile.write(body)
            return
        a = answer.attrs
        body = answer.body
        if "delay" in a:
            # A slow service: the whole answer, late.
            time.sleep(float(a["delay"]))
        if "reset" in a:
            # The connection reset before a byte of the answer.
            self.reset(h)
            return
        if "hangup" in a:
            # The connection closed, in order, before a byte of the answer.
            h.close_connection = True
            h.connection.shutdown(socket.SHUT_WR)
            return
        status = int(a.get("status", "200"))
        if "redirect" in a:
            location = a["redirect"].replace("$URL", self.base_url)
            h.send_response(int(a.get("status", "302")))
            h.send_header("Location", location)
            h.send_header("Content-Length", "0")
            h.end_headers()
            return
        # A reason phrase of the case's own goes out in Latin-1, as HTTP/1.1
        # first had it (a byte that is not UTF-8); \xNN escapes give any
        # other bytes.
        reason = a.get("reason")
        if reason is not None:
            reason = textcodec.unescape(reason.encode("latin-1")).decode("latin-1")
        h.send_response(status, reason)
        h.send_header("Content-Type", a.get("type", "application/xml"))
        if "retry-after" in a:
            h.send_header("Retry-After", a["retry-after"])
        if "coding" in a:
            # A content coding named, the body sent as it is.
            h.send_header("Content-Encoding", a["coding"])
        if "transfer-coding" in a:
            # The body gzip-compressed as a transfer coding, then chunked.
            h.send_header("Transfer-Encoding", a["transfer-coding"] + ", chunked")
            h.end_headers()
            packed = gzip.compress(body)
            try:
                for i in range(0, len(packed), 1000):
                    piece = packed[i:i + 1000]
                    h.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                h.wfile.write(b"0\r\n\r\n")
            except (BrokenPipeError, ConnectionResetError):
                h.close_connection = True
            return
        if "chunked" in a or "chunked-cut" in a:
            h.send_header("Transfer-Encoding", "chunked")
            h.end_headers()
            if "size" in a:
                # A big answer with no length announced.
                total = int(a["size"])
                body = (body or b"x") * (total // max(1, len(body or b"x")) + 1)
                body = body[:total]
            limit = int(a.get("chunked-cut", len(body)))
            sent = body[:limit]
            try:
                for i in range(0, len(sent), 1000):
                    piece = sent[i:i + 1000]
                    h.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            except (BrokenPipeError, ConnectionResetError):
                h.close_connection = True
                return
            if "chunked-cut" in a:
                h.wfile.flush()
                h.close_connection = True
                return
            h.wfile.write(b"0\r\n\r\n")
            return
        if "times" in a:
            # A long list, streamed: the lines between the body's first and
            # last are sent that many times.
            lines = body.splitlines(keepends=True)
            head, middle, tail = lines[0], b"".join(lines[1:-1]), lines[-1]
            times = int(a["times"])
            h.send_header("Content-Length",
                          str(len(head) + len(middle) * times + len(tail)))
            h.end_headers()
            per_block = max(1, 65536 // max(1, len(middle)))
            try:
                h.wfile.write(head)
                left = times
                while left > 0:
                    n = min(left, per_block)
                    h.wfile.write(middle * n)
                    left -= n
                h.wfile.write(tail)
            except (BrokenPipeError, ConnectionResetError):
                h.close_connection = True
            return
        if "size" in a:
            # A big generated answer, streamed.
            total = int(a["size"])
            h.send_header("Content-Length", str(total))
            h.end_headers()
            block = (body or b"x") * (65536 // max(1, len(body or b"x")) + 1)
            block = block[:65536]
            left = total
            try:
                while left > 0:
                    n = min(left, len(block))
                    h.wfile.write(block[:n])
                    left -= n
            except (BrokenPipeError, ConnectionResetError):
                # The command may refuse a big answer before its end.
                h.close_connection = True
            return
        # content-length=A,B: these headers instead of the one true length
        # ($LEN stands for it), one per value.
        lengths = a.get("content-length", "$LEN").replace("$LEN", str(len(body)))
        for length in lengths.split(","):
            h.send_header("Content-Length", length)
        if "close" in a:
            h.send_header("Connection", "close")
        h.end_headers()
        if "reset-after-head" in a:
            h.wfile.flush()
            self.reset(h)
            return
        if "drip" in a:
            # A slow trickle: one byte of the body, then a pause, and so on.
            try:
                for i in range(len(body)):
                    if i > 0:
                        time.sleep(float(a["drip"]))
                    h.wfile.write(body[i:i + 1])
                    h.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                h.close_connection = True
            return
        if "cut" in a:
            h.wfile.write(body[:int(a["cut"])])
            h.wfile.flush()
            h.close_connection = True
            try:
                h.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if "stall" in a:
            part = int(a.get("stall-after", len(body) // 2))
            h.wfile.write(body[:part])
            h.wfile.flush()
            time.sleep(float(a["stall"]))
            h.close_connection = True
            return
        h.wfile.write(body)

    @staticmethod
    def reset(h):
        """Ends the connection with a reset (RST) instead of a close."""
        h.close_connection = True
        h.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                struct.pack("ii", 1, 0))
        h.connection.close()

    def close(self):
        if self.httpd:
            self.httpd.shutdown()
            self.httpd.server_close()
            self.httpd = None
            self.log.close()

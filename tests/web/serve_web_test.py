#!/usr/bin/env python3
"""tools/serve-web on loopback, over a folder of its own: it serves the page's files and
nothing else (no link out of the folder, no folder listing, no other Host, no path it
cannot take), and closes an idle connection.

    tests/web/serve_web_test.py TOOLS_SERVE_WEB
"""
import os
import socket
import subprocess
import sys
import tempfile

# Bounds against a hang only: each is many times what a loaded machine needs.
START_LIMIT = 20
ANSWER_LIMIT = 20
IDLE = 1


def request(port, path, host):
    """The status and body of one GET, sent raw so that any path and Host go as given."""
    with socket.create_connection(("127.0.0.1", port), timeout=ANSWER_LIMIT) as conn:
        head = f"GET {path} HTTP/1.1\r\n"
        if host is not None:
            head += f"Host: {host}\r\n"
        conn.sendall((head + "Connection: close\r\n\r\n").encode("latin-1"))
        answer = b""
        while chunk := conn.recv(65536):
            answer += chunk
    status_line, _, rest = answer.partition(b"\r\n")
    parts = status_line.split()
    status = int(parts[1]) if len(parts) >= 2 and parts[1].isdigit() else None
    return status, rest.partition(b"\r\n\r\n")[2]


def main():
    server_script = sys.argv[1]
    failures = []

    def check(ok, what):
        print(f"{'ok  ' if ok else 'FAIL'} {what}")
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory() as work:
        site = os.path.join(work, "site")
        os.makedirs(os.path.join(site, "empty"))
        os.makedirs(os.path.join(site, "sub"))
        with open(os.path.join(site, "index.html"), "w") as f:
            f.write("<p>the page</p>")
        with open(os.path.join(site, "sub", "index.html"), "w") as f:
            f.write("<p>sub</p>")
        with open(os.path.join(work, "secret.txt"), "w") as f:
            f.write("not to be served")
        os.symlink(work, os.path.join(site, "up"))  # a folder outside
        os.symlink(os.path.join(work, "secret.txt"), os.path.join(site, "linked.txt"))
        os.symlink("index.html", os.path.join(site, "again.html"))  # a link inside

        server = subprocess.Popen([sys.executable, server_script, site, "--port=0",
                                   f"--idle={IDLE}"], stdout=subprocess.PIPE, text=True)
        try:
            address = server.stdout.readline().strip()
            port = int(address.rstrip("/").rsplit(":", 1)[1])
            here = f"127.0.0.1:{port}"
            cases = [
                # path, Host, the status, a text the body must hold
                ("/", here, 200, "the page"),
                ("/index.html", f"localhost:{port}", 200, "the page"),
                ("/index.html", f"[::1]:{port}", 200, "the page"),
                ("/again.html", here, 200, "the page"),
                ("/sub/", here, 200, "sub"),
                ("/index.html", "evil.example:" + str(port), 421, None),
                ("/index.html", "127.0.0.1", 421, None),
                ("/index.html", f"127.0.0.1:{port + 1}", 421, None),
                ("/index.html", None, 421, None),
                ("/up/secret.txt", here, 404, None),
                ("/linked.txt", here, 404, None),
                ("/../secret.txt", here, 404, None),
                ("/%2e%2e/secret.txt", here, 404, None),
                ("/empty/", here, 404, None),
                ("/up/", here, 404, None),
                ("/index.html%00.png", here, 400, None),
                ("/%ff", here, 400, None),
                ("http://127.0.0.1/index.html", here, 400, None),
            ]
            for path, host, status, text in cases:
                got, body = request(port, path, host)
                ok = got == status and (text is None or text.encode() in body)
                ok = ok and b"not to be served" not in body
                check(ok, f"GET {path} with Host {host}: {got}, expected {status}")

            # An idle connection is closed by the server, not kept for ever.
            with socket.create_connection(("127.0.0.1", port), timeout=ANSWER_LIMIT) as conn:
                try:
                    closed = conn.recv(1) == b""
                except ConnectionResetError:
                    closed = True
                except TimeoutError:
                    closed = False
            check(closed, f"an idle connection is closed after --idle={IDLE}")
            # And the server still answers.
            check(request(port, "/", here)[0] == 200, "the server answers after all that")
        finally:
            server.terminate()
            server.wait(timeout=START_LIMIT)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

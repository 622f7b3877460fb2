#!/usr/bin/env python3
"""A local HTTP server that answers every request with an endless body, sent as fast as
the client takes it. It listens on 127.0.0.1 (port 0: any free one) and prints its port
as the first line of its output.

    bench/hostile/endless_body.py [PORT [CONTENT-TYPE]]
"""
import socket
import sys
import threading


def serve(conn, content_type):
    try:
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = conn.recv(4096)
            if not chunk:
                return
            request += chunk
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: " + content_type.encode() +
                     b"\r\nConnection: close\r\n\r\n")
        block = b"x" * (1 << 20)
        while True:
            conn.sendall(block)
    except OSError:
        pass
    finally:
        conn.close()


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    content_type = sys.argv[2] if len(sys.argv) > 2 else "application/octet-stream"
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, content_type), daemon=True).start()


if __name__ == "__main__":
    main()

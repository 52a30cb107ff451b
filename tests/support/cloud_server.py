"""The four cloud services on 127.0.0.1, for tests.

usage: cloud_server.py PORT_FILE

It shares no code with the library. It makes its own key pair and salts, takes each request apart
as the real service would, and refuses one that does not check with status 400. Tests steer it
through the paths under /control/ (see Control, and cloud_server.h for the other side).
"""

import base64
import email.parser
import email.policy
import functools
import gzip
import hashlib
import json
import os
import re
import secrets
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from cryptography.hazmat.primitives import padding as block_padding
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

MIB = 1024 * 1024
RSA_BYTES = 128
SEPARATOR = "|&|"

KEY = rsa.generate_private_key(public_exponent=65537, key_size=8 * RSA_BYTES)
SALTS = {name: secrets.token_hex(16) for name in ("config", "lucky_bag", "event", "name_digest")}
EXE_EVENT_KEY, EXE_EVENT_IV = secrets.token_hex(8), secrets.token_hex(8)


# ---- Codecs

def digest(data, salt):
    return hashlib.md5(data + SALTS[salt].encode()).hexdigest()


def to_base64(data):
    return base64.b64encode(data).decode()


def pieces(sequence, size):
    return [sequence[start:start + size] for start in range(0, len(sequence), size)]


def wrap(data):
    groups = pieces(to_base64(data), 10)
    return "".join(group + "Z" if len(group) == 10 else group for group in groups).encode()


def rsa_sign_blocks(data):
    numbers = KEY.private_numbers()

    def block(piece):
        padded = b"\0\1".ljust(RSA_BYTES - len(piece) - 1, b"\xff") + b"\0" + piece
        number = pow(int.from_bytes(padded, "big"), numbers.d, numbers.public_numbers.n)
        return to_base64(number.to_bytes(RSA_BYTES, "big"))

    return SEPARATOR.join(block(piece) for piece in pieces(data, RSA_BYTES - 11))


def aes_encrypt(data, key, iv):
    padder = block_padding.PKCS7(128).padder()
    encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return encryptor.update(padder.update(data) + padder.finalize()) + encryptor.finalize()


def event_reply(kind, **members):
    return json.dumps({"errno": 0, "type": kind, **members}).encode()


def aes_event_reply(command):
    key, iv = os.urandom(16), os.urandom(16)
    secret = json.dumps({"key": to_base64(key), "iv": to_base64(iv)}).encode()
    return event_reply(2, t_str=rsa_sign_blocks(secret),
                       data=to_base64(aes_encrypt(command, key, iv)))


# Each turns a test's payload into a body.
ENCODINGS = {
    "plain": lambda data: data,
    "wrapped": wrap,
    "gzip": gzip.compress,
    "gzip_bomb": lambda data: gzip.compress(bytes(201 * MIB), compresslevel=1),
    "event0": lambda data: event_reply(0, data=json.loads(data)),
    "event1": lambda data: event_reply(1, data=rsa_sign_blocks(data)),
    "event2": aes_event_reply,
    "exe_event": lambda data: aes_encrypt(data, EXE_EVENT_KEY.encode(), EXE_EVENT_IV.encode()),
    "name_digest": lambda data: digest(data.decode().lower().encode("gbk"), "name_digest").encode(),
}


# ---- Checks: each gives what the request carried, or raises

def require(condition, complaint):
    if not condition:
        raise ValueError(complaint)


def read_compact_json(data):
    value = json.loads(data)
    compact = json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False)
    require(compact.encode() == data, "the JSON is not compact and sorted")
    return value


def check_config_query(query, headers, body, older=False):
    match = re.fullmatch(r"format=json&m=(\w*)(&t=-?\d+)?(&s=fudai)?", query)
    require(match and bool(match[2]) != older, "wrong parameters")
    head = f"Content-Type: {headers['Content-Type']}\r\n\r\n".encode()
    form = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)
    require(form.get_content_type() == "multipart/form-data", "no multipart form")
    fields = {part.get_param("name", header="content-disposition"): part.get_payload(decode=True)
              for part in form.iter_parts()}
    fixed = [("format", b"JSON")] + ([] if older else [("gzip", b"params")])
    require(list(fields.items())[:-2] == fixed, "wrong format")
    require(list(fields)[-2:] == ["token", "params"], "wrong fields")

    text = fields["params"] if older else gzip.decompress(fields["params"])
    salt = "lucky_bag" if match[3] else "config"
    require(fields["token"].decode() == digest(text, salt), "wrong token")
    params = read_compact_json(text)
    require(list(params) == ["mid", "nonce", "queries", "timestamp"], "wrong members")
    require(params["mid"] == match[1], "two machine identifiers")
    require(0 <= params["nonce"] < 2**15 and 0 <= params["timestamp"] < 2**32, "wrong numbers")
    [asked] = params["queries"]
    require(asked["version"] == 1, "wrong version")
    return asked["path"].encode()


def check_event(query, headers, body):
    match = re.fullmatch(
        r"(m2=\w*&mid=\w*&rand=10\d{4})&sign=(\w+)(&timestamp=\d+&ver=\d+\.\d+\.\d+\.\d+)", query)
    require(match, "wrong parameters")
    require(match[2] == digest((match[1] + match[3]).encode(), "event"), "wrong signature")
    require(headers["Content-Type"] == "application/x-www-form-urlencoded", "no encoded form")
    require(re.fullmatch(rb"q=(%[0-9a-f]{2})+", body), "wrong escapes")

    blocks = urllib.parse.unquote(body[2:].decode()).split(SEPARATOR)
    plain = [KEY.decrypt(base64.b64decode(block, validate=True), padding.PKCS1v15())
             for block in blocks]
    require(all(len(piece) == RSA_BYTES - 11 for piece in plain[:-1]), "a short block")
    read_compact_json(b"".join(plain))
    return b"".join(plain)


CHECKS = {
    "/client/query": functools.partial(check_config_query, older=True),
    "/client/query2": check_config_query,
    "/api/bowl/hit": check_event,
}


# ---- The server

class Control:
    """What /control/NAME does, given the request's body and its parameters."""

    def __init__(self):
        self.replies = {}
        self.requests = []

    def reset(self, _):
        """Forgets all replies and requests."""
        self.replies.clear()
        self.requests.clear()

    def settings(self, origin):
        """The Kelozipto.ini that leads to this server."""
        endpoints = dict.fromkeys(("config", "event", "icon", "stat"), origin.decode())
        keys = {"rsa_modulus": f"{KEY.public_key().public_numbers().n:x}",
                "exe_event_key": EXE_EVENT_KEY, "exe_event_iv": EXE_EVENT_IV}
        lines = []
        for section, values in (("endpoints", endpoints), ("salts", SALTS), ("keys", keys)):
            lines += [f"[{section}]", *(f"{name}={value}" for name, value in values.items())]
        return "".join(line + "\r\n" for line in lines).encode()

    def encode(self, payload, encoding):
        return ENCODINGS[encoding](payload)

    def reply(self, body, path, manner, status):
        """Sets the answer to a path. A manner is one of the handler's send_ methods."""
        self.replies[path] = (manner, int(status), body)

    def arrived(self, _, path):
        """A line for each request of the path: method, target, headers, content and complaint."""
        return b"".join(b"\t".join(fields) + b"\n" for at, fields in self.requests if at == path)


class Handler(BaseHTTPRequestHandler):
    def __init__(self, control, *arguments):
        self.control = control
        super().__init__(*arguments)

    def log_message(self, *_):
        pass

    def do_GET(self):
        path, _, query = self.path.partition("?")
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        try:
            if path.startswith("/control/"):
                command = getattr(self.control, path.removeprefix("/control/"))
                self.send_whole(200, command(body, **dict(urllib.parse.parse_qsl(query))) or b"")
            else:
                self.serve(path, query, body)
        except ConnectionError:
            pass  # The client gave up, as many tests want it to.

    do_POST = do_GET

    def serve(self, path, query, body):
        manner, status, reply = self.control.replies.get(path, ("whole", 404, b"not found"))
        content, complaint = b"", ""
        try:
            if path in CHECKS:
                content = CHECKS[path](query, self.headers, body)
        except Exception as error:  # Whatever cannot be taken apart is the client's fault.
            complaint = repr(error)
            manner, status, reply = "whole", 400, complaint.encode()
            print(f"refused {self.path}: {complaint}", file=sys.stderr, flush=True)
        headers = "".join(f"{name}: {value};" for name, value in self.headers.items())
        fields = [text.encode() for text in (self.command, self.path, headers)]
        self.control.requests.append((path, [*fields, content, complaint.encode()]))
        getattr(self, "send_" + manner)(status, reply)

    def begin(self, status, headers):
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.end_headers()

    def send_whole(self, status, body, headers=None):
        self.begin(status, {"Content-Length": len(body), **(headers or {})})
        self.wfile.write(body)

    def send_as_gzip(self, status, body):
        self.send_whole(status, body, {"content-encoding": "GZip"})

    def send_redirect(self, _, location):
        # The encoding is that of this response, and says nothing of the next.
        self.send_whole(302, b"", {"Location": location.decode(), "Content-Encoding": "gzip"})

    def send_cut_short(self, status, body):
        self.begin(status, {"Content-Length": len(body) + 1})
        self.wfile.write(body)

    def send_nothing(self, *_):
        self.connection.recv(1)

    def send_endless(self, status, _):
        self.begin(status, {})
        while True:
            self.wfile.write(bytes(MIB))


def main(port_file):
    server = ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, Control()))
    with open(port_file, "w", encoding="ascii") as file:
        file.write(str(server.server_port))
    server.serve_forever()


if __name__ == "__main__":
    main(*sys.argv[1:])

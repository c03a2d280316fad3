#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target into corpus/<name>/.

The seeds are small, valid or nearly valid inputs that lead each fuzzer to
the interesting paths quickly; the files are committed, this script only
remakes them."""

import gzip
import io
import os
import shutil
import stat
import tarfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


def folder(name):
    path = os.path.join(HERE, "corpus", name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def write(path, name, data):
    with open(os.path.join(path, name), "wb") as out:
        out.write(data if isinstance(data, bytes) else data.encode())


def write_numbered(path, prefix, inputs):
    """Writes each input as <prefix>-<its index>."""
    for i, data in enumerate(inputs):
        write(path, f"{prefix}-{i}", data)


def zip_bytes(members, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as archive:
        for name, data, mode in members:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = method
            info.external_attr = mode << 16
            archive.writestr(info, data)
    return buffer.getvalue()


def tar_gz_bytes(members):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for name, kind, data in members:
            info = tarfile.TarInfo(name)
            info.mtime = 0
            if kind == "file":
                info.size = len(data)
                info.mode = 0o755
                archive.addfile(info, io.BytesIO(data))
            elif kind == "dir":
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                archive.addfile(info)
            elif kind == "symlink":
                info.type = tarfile.SYMTYPE
                info.linkname = data
                archive.addfile(info)
            elif kind == "hardlink":
                info.type = tarfile.LNKTYPE
                info.linkname = data
                archive.addfile(info)
    return gzip.compress(buffer.getvalue(), mtime=0)


client = b"#!/bin/sh\necho frpc version 0.51.0\n"
reg = stat.S_IFREG | 0o755

path = folder("zip_reader")
write(path, "deflated.zip", zip_bytes([("frp_0.51.0/", b"", stat.S_IFDIR | 0o755),
                                       ("frp_0.51.0/frpc", client, reg), ("frp_0.51.0/LICENSE", b"MIT\n" * 8, reg)]))
write(path, "stored.zip", zip_bytes([("frpc", client, reg)], zipfile.ZIP_STORED))
write(path, "bzip2.zip", zip_bytes([("frpc", client * 4, reg)], zipfile.ZIP_BZIP2))
write(path, "outside.zip", zip_bytes([("../frpc", client, reg), ("/etc/frpc", client, reg), ("a\\..\\..\\b", b"x", reg)],
                                     zipfile.ZIP_STORED))
write(path, "symlink.zip", zip_bytes([("link", b"/etc/passwd", stat.S_IFLNK | 0o777), ("link/frpc", client, reg)],
                                     zipfile.ZIP_STORED))

path = folder("tar_gz")
write(path, "plain.tar.gz", tar_gz_bytes([("frp_0.51.0", "dir", None), ("frp_0.51.0/frpc", "file", client),
                                          ("frp_0.51.0/LICENSE", "file", b"MIT\n" * 8)]))
write(path, "outside.tar.gz", tar_gz_bytes([("../frpc", "file", client), ("/tmp/frpc", "file", client)]))
write(path, "links.tar.gz", tar_gz_bytes([("link", "symlink", "/etc"), ("link/frpc", "file", client),
                                          ("hard", "hardlink", "/etc/passwd")]))
write(path, "long-name.tar.gz", tar_gz_bytes([("d/" * 80 + "frpc", "file", client)]))

path = folder("settings")
write(path, "current.json", """{
  "env_vars": {
    "DOH_ADDR": "",
    "FRPC_FORCE_TLS": "false",
    "USE_DOH": "false"
  },
  "config_version": 2,
  "frpc_version": "0.51.0",
  "frpc_filename": "frpc",
  "dkz_version": "0.9.1",
  "force_tls": false,
  "use_doh": false,
  "doh_addr": ""
}""")
write(path, "old.json", '{"env_vars": {"USE_DOH": "true", "DOH_ADDR": "1.1.1.1", "X": "\\u00e9"}, "config_version": 0}')
write(path, "array.json", '[{"A": "1"}, 1, "0.51.0", "frpc", "0.9.0", true, null, "223.5.5.5"]')
write(path, "repeated.json", '{"use_doh": true, "use_doh": false}')
write(path, "broken.json", '{"env_vars": {"A": ')

path = folder("url_scope")
write_numbered(path, "url", [
        "https://api.pelmora.net/frp/api/user/info?token=1",
        "https://a.pelmora.net:443/x#frag",
        "https://user:pw@a.pelmora.net/p",
        "https://a.pelmora.net@evil.example/x",
        "https://[::1]:8443/x",
        "http://127.0.0.1:8080/a/../b",
        "https://xn--80ak6aa92e.pelmora.net/%2e%2e/",
        "HTTPS://A.PELMORA.NET./"])

path = folder("link_mask")
write_numbered(path, "link", [
        "pelmora://login?code=abc&state=1",
        "  pelmora://start?TOKEN=t&id=1#access_token=x&b=2",
        "pelmora://x?us%65r=u;password=p?auth=a",
        "pelmora:\t//x?Authorization=Bearer%20z#/route?token=y",
        "--autostart",
        "PELMORA://quick?signature=s&sig=t&key=k"])

path = folder("callback_request")
write(path, "callback", "GET /oauth_callback?code=1&state=fuzz-state-0123456789abc HTTP/1.1\r\nHost: 127.0.0.1:$PORT\r\n\r\n")
write(path, "other-host", "GET /oauth_callback HTTP/1.1\r\nHost: evil.example\r\n\r\n")
write(path, "two-hosts", "GET /oauth_callback HTTP/1.1\r\nHost: 127.0.0.1:$PORT\r\nhost: x\r\n\r\n")
write(path, "post", "POST /oauth_callback HTTP/1.1\r\nHost: 127.0.0.1:$PORT\r\nContent-Length: 3\r\n\r\nabc")
write(path, "not-found", "GET /favicon.ico HTTP/1.0\r\nHOST:\t127.0.0.1:$PORT \r\n\r\n")
write(path, "partial", "GET /oauth_callback HTTP/1.1\r\nHost: 127.0")

path = folder("api_path")
write_numbered(path, "path", [
        "user/info?token=x",
        "tunnel/list",
        "a/%2e%2E/b",
        ".%2e/x",
        "x?y=../../z",
        "@evil.example/",
        "//evil.example/x",
        "a/%252e%252e/b"])

#!/usr/bin/env python3
"""Turns the launcher's manifest (config/manifest.json, config/capabilities/*.json)
into constant C++ tables. Fails with a message on a manifest the launcher could
not run with."""
import argparse
import base64
import binascii
import json
import os
import re
import struct
import sys
import zlib


class ManifestError(Exception):
    pass


def substitute(value, settings):
    if isinstance(value, str):
        def repl(m):
            if m.group(1) not in settings:
                raise ManifestError(f"unknown build setting ${{{m.group(1)}}}")
            return settings[m.group(1)]
        return re.sub(r"\$\{([A-Z_]+)\}", repl, value)
    if isinstance(value, list):
        return [substitute(v, settings) for v in value]
    if isinstance(value, dict):
        return {k: substitute(v, settings) for k, v in value.items()}
    return value


def check_pubkey(text):
    """A minisign public key: Base64 of an untrusted-comment line and a line of
    Base64 holding the algorithm, the key id and an Ed25519 key."""
    try:
        decoded = base64.b64decode(text, validate=True).decode("utf-8")
    except (binascii.Error, UnicodeDecodeError) as e:
        raise ManifestError(f"the updater public key does not decode: {e}")
    lines = decoded.split("\n")
    if len(lines) != 3 or lines[2] != "" or not lines[0].startswith("untrusted comment:"):
        raise ManifestError("the updater public key is not a minisign public key")
    try:
        key = base64.b64decode(lines[1], validate=True)
    except binascii.Error as e:
        raise ManifestError(f"the updater public key does not decode: {e}")
    if len(key) != 42 or key[:2] != b"Ed":
        raise ManifestError("the updater public key is not an Ed25519 minisign key")


def read_png_rgba(path):
    """Decodes an 8-bit RGBA, non-interlaced PNG into raw pixels."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ManifestError(f"{path}: not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        raise ManifestError(f"{path}: the default icon must be an 8-bit RGBA PNG")
    raw, stride, out, prev = zlib.decompress(idat), width * 4, bytearray(), bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        out += line
        prev = line
    return width, height, bytes(out)


def ident_of(name):
    return re.sub(r"\W", "_", name)


def cpp_string(text):
    return json.dumps(text, ensure_ascii=False)


def string_array(name, values):
    items = ", ".join(cpp_string(v) for v in values)
    return f"constexpr std::string_view {name}[] = {{{items}}};\n" if values else f"constexpr std::span<const std::string_view> {name}{{}};\n"


def generate(manifest, capabilities, icon, out):
    windows = manifest["windows"]
    labels = [w["label"] for w in windows] + manifest.get("runtimeWindows", [])

    updater = manifest["plugins"]["updater"]
    for endpoint in updater["endpoints"]:
        if not endpoint.startswith("https://"):
            raise ManifestError("The configured updater endpoint must use a secure protocol like `https`.")
    check_pubkey(updater["pubkey"])

    grants, scopes = [], []
    plugin_scopes = {}
    for cap in capabilities:
        for label in cap["windows"]:
            if label not in labels:
                raise ManifestError(f"capability `{cap['identifier']}` names the unknown window `{label}`")
        scope_ids = {}
        for key, scope in cap.get("commandScopes", {}).items():
            scopes.append(scope)
            scope_ids[key] = len(scopes)
        for plugin, commands in cap["commands"].items():
            for command in commands:
                for context in cap["contexts"]:
                    grants.append((f"plugin:{plugin}|{command}", cap["windows"], context,
                                   scope_ids.get(f"{plugin}|{command}", 0)))
        for key in cap.get("commandScopes", {}):
            plugin, _, command = key.partition("|")
            if command not in cap["commands"].get(plugin, []):
                raise ManifestError(f"scope for `{key}`, which is not granted")
        for plugin, scope in cap.get("pluginScopes", {}).items():
            entry = plugin_scopes.setdefault(plugin, {"allow": [], "deny": []})
            entry["allow"] += [v for v in scope.get("allow", []) if v not in entry["allow"]]
            entry["deny"] += [v for v in scope.get("deny", []) if v not in entry["deny"]]
    grants.sort(key=lambda g: g[0])

    w, h, pixels = icon
    if (w, h) != (24, 24):
        raise ManifestError("the default window icon must be 24 x 24 pixels")

    o = ["// Generated from config/manifest.json and config/capabilities; do not edit.\n",
         '#include "shell/logic/manifest.hpp"\n\nnamespace pelmora::shell::manifest {\nnamespace {\n']
    ident, pkg = manifest, manifest["package"]
    major, minor, patch = (int(x) for x in re.fullmatch(r"(\d+)\.(\d+)\.(\d+)", pkg["version"]).groups())

    window_sets = {}
    for _, wins, _, _ in grants:
        window_sets.setdefault(tuple(wins), f"kWindows{len(window_sets)}")
    for wins, name in window_sets.items():
        o.append(string_array(name, list(wins)))
    for i, scope in enumerate(scopes):
        o.append(string_array(f"kScopeAllow{i}", scope.get("allow", [])))
        o.append(string_array(f"kScopeDeny{i}", scope.get("deny", [])))
    for plugin, scope in plugin_scopes.items():
        ident_name = ident_of(plugin)
        o.append(string_array(f"kPluginAllow_{ident_name}", scope["allow"]))
        o.append(string_array(f"kPluginDeny_{ident_name}", scope["deny"]))
    csp = manifest["security"].get("contentSecurityPolicy", {})
    for i, (directive, sources) in enumerate(csp.items()):
        o.append(string_array(f"kCsp{i}", sources))
    o.append(string_array("kAssetScope", manifest["security"]["assetProtocol"]["scope"]))
    o.append(string_array("kKnownLabels", labels))
    o.append(string_array("kSchemes", manifest["plugins"]["deep-link"]["desktop"]["schemes"]))
    o.append(string_array("kEndpoints", updater["endpoints"]))
    o.append("constexpr unsigned char kIcon[] = {" + ",".join(str(b) for b in pixels) + "};\n")

    def flag(win, key, default):
        return "true" if win.get(key, default) else "false"
    o.append("constexpr WindowDecl kWindows[] = {\n")
    for win in windows:
        o.append("  {" + ", ".join([
            cpp_string(win["label"]), cpp_string(win["url"]), cpp_string(win["title"]),
            str(win["width"]), str(win["height"]), str(win.get("minWidth", 0)), str(win.get("minHeight", 0)),
            flag(win, "create", True), flag(win, "center", False), flag(win, "decorations", True),
            flag(win, "shadow", True), flag(win, "transparent", False), flag(win, "resizable", True),
            flag(win, "maximizable", True), flag(win, "minimizable", True), flag(win, "closable", True),
            flag(win, "focus", True), flag(win, "visible", True), flag(win, "fullscreen", False),
            flag(win, "maximized", False), flag(win, "alwaysOnTop", False), flag(win, "skipTaskbar", False),
            flag(win, "dragDropEnabled", True), flag(win, "zoomHotkeysEnabled", False)]) + "},\n")
    o.append("};\n")

    o.append("constexpr GrantEntry kGrants[] = {\n")
    for command, wins, context, scope in grants:
        kind = "ContextKind::Local" if context.get("local") else "ContextKind::Remote"
        pattern = cpp_string(context.get("remote", ""))
        o.append(f"  {{{cpp_string(command)}, {window_sets[tuple(wins)]}, {{{kind}, {pattern}}}, {scope}}},\n")
    o.append("};\n")
    o.append("constexpr UrlScope kScopes[] = {\n" + "".join(
        f"  {{kScopeAllow{i}, kScopeDeny{i}}},\n" for i in range(len(scopes))) + "};\n" if scopes else
        "constexpr std::span<const UrlScope> kScopes{};\n")
    o.append("constexpr PluginScope kPluginScopes[] = {\n" + "".join(
        f"  {{{cpp_string(p)}, kPluginAllow_{ident_of(p)}, kPluginDeny_{ident_of(p)}}},\n"
        for p in plugin_scopes) + "};\n")
    o.append("constexpr CspDirective kCsp[] = {\n" + "".join(
        f"  {{{cpp_string(d)}, kCsp{i}}},\n" for i, d in enumerate(csp)) + "};\n")
    o.append("}  // namespace\n\n")
    o.append(f"const Identity& identity() {{ static const Identity value{{{cpp_string(ident['productName'])}, "
             f"{cpp_string(ident['version'])}, {cpp_string(ident['identifier'])}}}; return value; }}\n")
    o.append(f"const PackageInfo& package() {{ static const PackageInfo value{{{cpp_string(pkg['name'])}, "
             f"{cpp_string(pkg['version'])}, {cpp_string(pkg['description'])}, {cpp_string(pkg['internalName'])}, "
             f"{major}, {minor}, {patch}}}; return value; }}\n")
    o.append("std::span<const WindowDecl> windows() { return kWindows; }\n")
    o.append("std::span<const std::string_view> known_window_labels() { return kKnownLabels; }\n")
    o.append("std::span<const GrantEntry> grants() { return kGrants; }\n")
    o.append("std::span<const UrlScope> command_scopes() { return kScopes; }\n")
    o.append("std::span<const PluginScope> plugin_scopes() { return kPluginScopes; }\n")
    o.append("std::span<const std::string_view> asset_scope() { return kAssetScope; }\n")
    o.append("std::span<const CspDirective> content_security_policy() { return kCsp; }\n")
    o.append("std::span<const std::string_view> updater_endpoints() { return kEndpoints; }\n")
    o.append(f"std::string_view updater_pubkey() {{ return {cpp_string(updater['pubkey'])}; }}\n")
    o.append("std::span<const std::string_view> deep_link_schemes() { return kSchemes; }\n")
    plugins_json = json.dumps(manifest["plugins"], ensure_ascii=False)
    o.append(f"std::string_view plugin_config_json() {{ return {cpp_string(plugins_json)}; }}\n")
    o.append(f"std::string_view dev_url() {{ return {cpp_string(manifest['build']['devUrl'])}; }}\n")
    o.append("std::span<const unsigned char> default_icon_rgba() { return kIcon; }\n")
    o.append("}  // namespace pelmora::shell::manifest\n")

    text = "".join(o)
    if not os.path.exists(out) or open(out, encoding="utf-8").read() != text:
        os.makedirs(os.path.dirname(out), exist_ok=True)
        with open(out, "w", encoding="utf-8") as f:
            f.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--config", required=True, help="the configuration directory")
    parser.add_argument("--out", required=True)
    parser.add_argument("--set", action="append", default=[], help="NAME=VALUE build setting")
    args = parser.parse_args()
    settings = dict(s.split("=", 1) for s in args.set)
    try:
        manifest = substitute(json.load(open(os.path.join(args.config, "manifest.json"), encoding="utf-8")), settings)
        cap_dir = os.path.join(args.config, "capabilities")
        capabilities = [substitute(json.load(open(os.path.join(cap_dir, f), encoding="utf-8")), settings)
                        for f in sorted(os.listdir(cap_dir)) if f.endswith(".json")]
        icon = read_png_rgba(os.path.join(args.config, manifest["bundle"]["defaultWindowIcon"]))
        generate(manifest, capabilities, icon, args.out)
    except (ManifestError, KeyError, ValueError, OSError) as e:
        print(f"manifest error: {e}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()

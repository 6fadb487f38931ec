#!/usr/bin/env python3
"""Shader-model-5 assembler: turns the plug-in's shader assembly text into DXBC containers
(ISGN, OSGN and SHEX chunks with the container checksum) and into shader packages with their
reflection block, and writes them as C++ arrays.

  sm5asm.py --out-cpp FILE --out-h FILE [--out-dir DIR] [--namespace NAME] SHADER.asm...

With --namespace the arrays and the blob list are declared in that namespace (packages of a test
program beside the built-in ones).

Source format (one statement a line, ';' starts a comment):
  vs_5_0 | ps_5_0 | cs_5_0           the program type (first statement)
  .name kShaderPkg_TexturedPS        the C++ name of the package (or of the bare container)
  .container                         emit the bare container, no package (the mip generator)
  .cbuffer NAME SIZE                 a constant buffer b<index>, in declaration order
  .var NAME OFFSET SIZE              a variable of the last constant buffer
  .resource NAME sampler|texture|cbuffer REGISTER   reflection resource records, in order
  .input NAME SEMANTIC INDEX REGISTER MASK            input parameter (and ISGN element)
  .output NAME SEMANTIC INDEX REGISTER MASK           output parameter (and OSGN element)
  .threads X Y Z                     compute thread-group size
  .uav REGISTER                      a typed RGBA float UAV (compute)
  .define NAME TEXT                  textual replacement in the statements that follow
  .include FILE                      the statements of another file (relative to this one)
  .alphakill OPERAND                 the alpha test of the companion: fragments whose value is not
                                     above 0.5 are discarded; the primary shader omits it
  opcode[_sat] operands...           an instruction; a source swizzle is positional: its component i
                                     feeds destination component i (write all four for a mask
                                     that does not start at x)
The declarations (global flags, constant buffers, samplers, textures, UAVs, inputs, outputs,
temporaries, thread group) are made from the directives.
"""
import os
import re
import struct
import sys

# ---- container checksum -------------------------------------------------------------------------

_S = [7, 12, 17, 22] * 4 + [5, 9, 14, 20] * 4 + [4, 11, 16, 23] * 4 + [6, 10, 15, 21] * 4
_K = [int(abs(__import__("math").sin(i + 1)) * 2**32) & 0xFFFFFFFF for i in range(64)]


def _md5_block(state, block):
    a, b, c, d = state
    m = struct.unpack("<16I", block)
    for i in range(64):
        if i < 16:
            f, g = (b & c) | (~b & d), i
        elif i < 32:
            f, g = (d & b) | (~d & c), (5 * i + 1) % 16
        elif i < 48:
            f, g = b ^ c ^ d, (3 * i + 5) % 16
        else:
            f, g = c ^ (b | (~d & 0xFFFFFFFF)), (7 * i) % 16
        f = (f + a + _K[i] + m[g]) & 0xFFFFFFFF
        a, d, c = d, c, b
        b = (b + ((f << _S[i]) | (f >> (32 - _S[i])))) & 0xFFFFFFFF
    return [(x + y) & 0xFFFFFFFF for x, y in zip(state, [a, b, c, d])]


def dxbc_checksum(data):
    """The MD5 block transform over the bytes after the magic and the checksum, with DXBC's own
    last block in place of MD5's padding."""
    body = data[20:]
    bits = len(body) * 8
    state = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476]
    whole = len(body) // 64 * 64
    for off in range(0, whole, 64):
        state = _md5_block(state, body[off:off + 64])
    rest = body[whole:]
    tail = struct.pack("<I", (bits >> 2) | 1)
    if len(rest) < 56:
        block = struct.pack("<I", bits) + rest + b"\x80"
        block += b"\0" * (60 - len(block)) + tail
        state = _md5_block(state, block)
    else:
        block = rest + b"\x80"
        block += b"\0" * (64 - len(block))
        state = _md5_block(state, block)
        state = _md5_block(state, struct.pack("<I", bits) + b"\0" * 56 + tail)
    return state


def container(chunks):
    """chunks: list of (fourcc, bytes)."""
    header = 32 + 4 * len(chunks)
    offsets, body = [], b""
    for fourcc, data in chunks:
        offsets.append(header + len(body))
        body += fourcc.encode() + struct.pack("<I", len(data)) + data
    total = header + len(body)
    blob = b"DXBC" + b"\0" * 16 + struct.pack("<III", 1, total, len(chunks))
    blob += struct.pack("<%dI" % len(offsets), *offsets) + body
    digest = struct.pack("<4I", *dxbc_checksum(blob))
    return blob[:4] + digest + blob[20:]


# ---- signatures ----------------------------------------------------------------------------------

SYSVAL = {"SV_Position": 1}
MASKS = {"x": 1, "y": 2, "z": 4, "w": 8}


def mask_bits(text):
    return sum(MASKS[c] for c in text)


def signature(params, is_output):
    strings, names = b"", {}
    for p in params:
        if p["semantic"] not in names:
            names[p["semantic"]] = len(strings)
            strings += p["semantic"].encode() + b"\0"
    base = 8 + 24 * len(params)
    out = struct.pack("<II", len(params), 8)
    for p in params:
        # SV_Target is an ordinary output in a signature; only SV_Position carries a system value.
        rw = 0 if is_output else p["mask"]
        out += struct.pack("<IIIIIBBH", base + names[p["semantic"]], p["index"], SYSVAL.get(p["semantic"], 0),
                           3, p["register"], p["mask"], rw, 0)
    out += strings
    out += b"\0" * (-len(out) % 4)
    return out


# ---- instructions --------------------------------------------------------------------------------

OPCODES = {
    "add": 0, "and": 1, "discard_z": 13, "discard_nz": 13, "div": 14, "dp2": 15, "dp3": 16, "dp4": 17,
    "eq": 24, "exp": 25, "frc": 26, "ftoi": 27, "ftou": 28, "ge": 29, "iadd": 30, "ieq": 32, "ige": 33,
    "ilt": 34, "imad": 35, "imax": 36, "imin": 37, "ishl": 41, "ishr": 42, "itof": 43, "log": 47,
    "lt": 49, "mad": 50, "min": 51, "max": 52, "mov": 54, "movc": 55, "mul": 56, "ne": 57, "or": 60,
    "ret": 62, "round_ne": 64, "round_ni": 65, "round_pi": 66, "round_z": 67, "rsq": 68, "sample": 69,
    "sample_l": 72, "sqrt": 75, "sincos": 77, "ushr": 85, "utof": 86, "xor": 87, "rcp": 129,
    "store_uav_typed": 164,
}
# Instructions with two destinations; every other one has one (ret and discard none).
TWO_DESTS = {"sincos"}
NO_DEST = {"ret", "discard_z", "discard_nz"}
# Opcode-specific control bits: the test of a discard, the saturate flag.
TEST_NONZERO = 1 << 18
SATURATE = 1 << 13

OPERAND_TYPES = {"r": 0, "v": 1, "o": 2, "s": 6, "t": 7, "cb": 8, "u": 30}
SWIZ = {"x": 0, "y": 1, "z": 2, "w": 3}


class AsmError(Exception):
    pass


def parse_number(text, as_float):
    text = text.strip()
    if text.lower().startswith("0x"):
        return int(text, 16) & 0xFFFFFFFF
    if as_float or re.search(r"[.eE]", text) and not text.lower().startswith("0x"):
        return struct.unpack("<I", struct.pack("<f", float(text)))[0]
    return int(text) & 0xFFFFFFFF


def encode_operand(text, is_dest, state):
    """Answers the tokens of one operand."""
    text = text.strip()
    modifier = 0
    if text.startswith("-"):
        modifier |= 1
        text = text[1:].strip()
    if text.startswith("|") and text.endswith("|"):
        modifier |= 2
        text = text[1:-1].strip()
    ext = [0x00000001 | (modifier << 6)] if modifier else []

    if text.startswith("l("):
        values = [v for v in text[2:-1].split(",")]
        if len(values) not in (1, 4):
            raise AsmError("an immediate has 1 or 4 values: " + text)
        token = 0x00004000 | (1 if len(values) == 1 else 2)
        return [token | (0x80000000 if ext else 0)] + ext + [parse_number(v, False) for v in values]
    if text == "null":
        return [0x0000D000]

    m = re.fullmatch(r"(vThreadID|cb|[rvostu])(\d*)(?:\[(\d+)\])?(?:\.([xyzw]{1,4}))?", text)
    if not m:
        raise AsmError("unknown operand: " + text)
    kind, index, index2, comps = m.group(1), m.group(2), m.group(3), m.group(4)
    if kind == "vThreadID":
        otype, indices = 32, []
    else:
        otype = OPERAND_TYPES[kind]
        if index == "":
            raise AsmError("operand without a register number: " + text)
        indices = [int(index)] + ([int(index2)] if index2 is not None else [])
        if kind == "cb" and index2 is None:
            raise AsmError("a constant buffer operand needs an element: " + text)
        if kind == "r":
            state["temps"] = max(state["temps"], int(index) + 1)

    if kind == "s":
        token = 0  # samplers carry no components
    elif is_dest:
        token = 2 | ((mask_bits(comps) if comps else 0xF) << 4)
    else:
        sw = comps or "xyzw"
        sw = sw + sw[-1] * (4 - len(sw))
        token = 2 | (1 << 2) | (sum(SWIZ[c] << (2 * i) for i, c in enumerate(sw)) << 4)
    token |= otype << 12
    token |= len(indices) << 20
    if ext:
        token |= 0x80000000
    return [token] + ext + indices


def split_operands(text):
    out, depth, cur = [], 0, ""
    for ch in text:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        if ch == "," and depth == 0:
            out.append(cur)
            cur = ""
        else:
            cur += ch
    if cur.strip():
        out.append(cur)
    return out


def encode_instruction(line, state):
    parts = line.split(None, 1)
    name = parts[0]
    control = 0
    if name.endswith("_sat"):
        name, control = name[:-4], SATURATE
    if name not in OPCODES:
        raise AsmError("unknown instruction: " + name)
    if name == "discard_nz":
        control |= TEST_NONZERO
    operands = split_operands(parts[1]) if len(parts) > 1 else []
    dests = 0 if name in NO_DEST else 2 if name in TWO_DESTS else 1
    tokens = []
    for i, op in enumerate(operands):
        tokens += encode_operand(op, i < dests, state)
    length = 1 + len(tokens)
    return [OPCODES[name] | control | (length << 24)] + tokens


# ---- source reading ------------------------------------------------------------------------------

def substitute(text, defines):
    for key in sorted(defines, key=len, reverse=True):
        text = re.sub(r"\b%s\b" % re.escape(key), lambda _m: defines[key], text)
    return text


def read_source(path, defines, lines):
    with open(path) as f:
        for raw in f:
            line = raw.split(";", 1)[0].strip()
            if not line:
                continue
            if line.startswith(".define "):
                # A name may be defined again; its value may use earlier names.
                _, key, value = line.split(None, 2)
                defines[key] = substitute(value, defines)
                continue
            line = substitute(line, defines)
            if line.startswith(".include "):
                read_source(os.path.join(os.path.dirname(path), line.split(None, 1)[1]), defines, lines)
            else:
                lines.append((path, line))


PROGRAM_TYPES = {"ps_5_0": 0, "vs_5_0": 1, "cs_5_0": 5}
RESOURCE_TYPES = {"cbuffer": 0, "texture": 2, "sampler": 3}


def assemble(path):
    lines = []
    read_source(path, {}, lines)
    sh = {"name": None, "type": None, "cbuffers": [], "resources": [], "inputs": [], "outputs": [],
          "threads": None, "uavs": [], "body": [], "alphakill": None, "container": False}
    for where, line in lines:
        try:
            word = line.split()[0]
            args = line.split()[1:]
            if word in PROGRAM_TYPES:
                sh["type"] = PROGRAM_TYPES[word]
            elif word == ".name":
                sh["name"] = args[0]
            elif word == ".container":
                sh["container"] = True
            elif word == ".cbuffer":
                sh["cbuffers"].append({"name": args[0], "size": int(args[1]), "vars": []})
            elif word == ".var":
                sh["cbuffers"][-1]["vars"].append({"name": args[0], "offset": int(args[1]), "size": int(args[2])})
            elif word == ".resource":
                sh["resources"].append({"name": args[0], "type": RESOURCE_TYPES[args[1]], "register": int(args[2])})
            elif word in (".input", ".output"):
                p = {"name": args[0], "semantic": args[1], "index": int(args[2]), "register": int(args[3]),
                     "mask": mask_bits(args[4])}
                sh["inputs" if word == ".input" else "outputs"].append(p)
            elif word == ".threads":
                sh["threads"] = [int(a) for a in args]
            elif word == ".uav":
                sh["uavs"].append(int(args[0]))
            elif word == ".alphakill":
                sh["body"].append(("alphakill", line.split(None, 1)[1]))
            elif word.startswith("."):
                raise AsmError("unknown directive " + word)
            else:
                sh["body"].append(("op", line))
        except (AsmError, IndexError, ValueError, KeyError) as e:
            raise AsmError("%s: %s: %s" % (where, line, e))
    if sh["type"] is None or sh["name"] is None:
        raise AsmError(path + ": needs a program type and a .name")
    return sh


def shex(sh, with_alpha_kill):
    state = {"temps": 0}
    body = []
    kill_temp = None
    for kind, text in sh["body"]:
        if kind == "op":
            body += encode_instruction(text, state)
    if with_alpha_kill:
        kill_temp = state["temps"]
        state["temps"] += 1
        body = []
        for kind, text in sh["body"]:
            if kind == "op":
                body += encode_instruction(text, state)
            else:
                body += encode_instruction("ge r%d.x, l(0.5), %s" % (kill_temp, text), state)
                body += encode_instruction("discard_nz r%d.x" % kill_temp, state)
    decl = [0x0100086A]  # dcl_globalFlags refactoringAllowed
    for i, cb in enumerate(sh["cbuffers"]):
        decl += [0x04000059, 0x00208E46, i, (cb["size"] + 15) // 16]
    for r in sh["resources"]:
        if r["type"] == 3:
            decl += [0x0300005A, 0x00106000, r["register"]]
    for r in sh["resources"]:
        if r["type"] == 2:
            decl += [0x04001858, 0x00107000, r["register"], 0x5555]
    for u in sh["uavs"]:
        decl += [0x0400189C, 0x0011E000, u, 0x5555]
    if sh["type"] == 5:
        decl += [0x0200005F, 0x00020032]  # dcl_input vThreadID.xy
    for p in sh["inputs"]:
        operand = 0x00101002 | (p["mask"] << 4)
        if sh["type"] == 0:
            decl += [0x03001062, operand, p["register"]]  # dcl_input_ps linear
        else:
            decl += [0x0300005F, operand, p["register"]]
    for p in sh["outputs"]:
        operand = 0x00102002 | (p["mask"] << 4)
        if p["semantic"] == "SV_Position":
            decl += [0x04000067, operand, p["register"], 1]
        else:
            decl += [0x03000065, operand, p["register"]]
    if state["temps"]:
        decl += [0x02000068, state["temps"]]
    if sh["threads"]:
        decl += [0x0400009B] + sh["threads"]
    tokens = decl + body
    version = (sh["type"] << 16) | 0x50
    return struct.pack("<%dI" % (len(tokens) + 2), version, len(tokens) + 2, *tokens)


def bytecode(sh, with_alpha_kill=False):
    return container([("ISGN", signature(sh["inputs"], False)), ("OSGN", signature(sh["outputs"], True)),
                      ("SHEX", shex(sh, with_alpha_kill))])


# ---- reflection and package ----------------------------------------------------------------------

def reflection(sh):
    strings, offsets = b"", {}

    def s(text):
        nonlocal strings
        if text not in offsets:
            offsets[text] = len(strings)
            strings += text.encode() + b"\0"
        return offsets[text]

    records = b""
    for cb in sh["cbuffers"]:
        size = 32 + 48 * len(cb["vars"])
        records += struct.pack("<8I", size, s(cb["name"]), 0, len(cb["vars"]), cb["size"], 0, 0, 0)
        for v in cb["vars"]:
            records += struct.pack("<12I", 48, s(v["name"]), v["offset"], v["size"], 2, 0xFFFFFFFF, 0,
                                   0xFFFFFFFF, 0, 0, 0, 0)
    for r in sh["resources"]:
        tex = r["type"] == 2
        flags = {0: 0, 2: 0xD, 3: 1}[r["type"]]
        records += struct.pack("<12I", s(r["name"]), r["type"], r["register"], 1, flags, 5 if tex else 0,
                               4 if tex else 0, 0xFFFFFFFF if tex else 0, 0, 0, 0, 0)
    for is_output, params in ((False, sh["inputs"]), (True, sh["outputs"])):
        for p in params:
            sysval = {"SV_Position": 1, "SV_Target": 64}.get(p["semantic"], 0)
            records += struct.pack("<13I", s(p["name"]), s(p["semantic"]), p["index"], p["register"], sysval, 3,
                                   p["mask"], 0 if is_output else p["mask"], 0, 0, 0, 0, 0)
    header = struct.pack("<13I", 52, 52 + len(records), len(sh["cbuffers"]), len(sh["resources"]),
                         len(sh["inputs"]), len(sh["outputs"]), 0, 0, 0, 0, 0, 0, 0)
    block = header + records + strings
    return block + b"\0" * (-len(block) % 4)


PACKAGE_MAGIC = 0x5A17E0C0FFEE9D3D


def package(sh):
    code, refl = bytecode(sh), reflection(sh)
    has_companion = any(kind == "alphakill" for kind, _ in sh["body"])
    comp_code = bytecode(sh, True) if has_companion else b""
    comp_refl = refl if has_companion else b""
    comp_code_off = 48 + len(code) + len(refl) if has_companion else 0
    comp_refl_off = comp_code_off + len(comp_code) if has_companion else 0
    header = struct.pack("<QIIIIIII12x", PACKAGE_MAGIC, 1, len(code), len(refl), comp_code_off, comp_refl_off,
                         len(comp_code), len(comp_refl))
    return header + code + refl + comp_code + comp_refl


# ---- output --------------------------------------------------------------------------------------

def cpp_array(name, data):
    rows = []
    for i in range(0, len(data), 20):
        rows.append("    " + ", ".join("0x%02X" % b for b in data[i:i + 20]) + ",")
    return ("alignas(4) extern const u8 %s[%d] = {\n" % (name, len(data))) + "\n".join(rows) + "\n};\n"


def main(argv):
    out_cpp = out_h = out_dir = None
    sources = []
    namespace = None
    it = iter(argv)
    for a in it:
        if a == "--out-cpp":
            out_cpp = next(it)
        elif a == "--out-h":
            out_h = next(it)
        elif a == "--out-dir":
            out_dir = next(it)
        elif a == "--namespace":
            namespace = next(it)
        else:
            sources.append(a)
    blobs = []
    try:
        for path in sources:
            sh = assemble(path)
            blobs.append((sh["name"], bytecode(sh) if sh["container"] else package(sh)))
    except AsmError as e:
        sys.stderr.write("sm5asm: %s\n" % e)
        return 1
    header = ["// Generated by tools/sm5asm/sm5asm.py from plugins/video_d3d12/shaders/*.asm; do not edit.",
              "#pragma once", "", '#include "core/types.h"', ""]
    if namespace:
        header += ["namespace %s {" % namespace, ""]
    for name, data in blobs:
        header.append("inline constexpr u32 %sSize = %d;" % (name, len(data)))
        header.append("extern const u8 %s[%d];" % (name, len(data)))
    header += ["", "// Every built-in blob in build order, for the checks that walk them all.",
               "struct SBuiltinShaderBlob {", "    const char* name;", "    const u8* data;", "    u32 size;", "};",
               "inline constexpr u32 kBuiltinShaderBlobCount = %d;" % len(blobs),
               "extern const SBuiltinShaderBlob kBuiltinShaderBlobs[kBuiltinShaderBlobCount];", ""]
    body = ["// Generated by tools/sm5asm/sm5asm.py; do not edit.",
            '#include "%s"' % os.path.basename(out_h), ""]
    if namespace:
        header += ["}  // namespace %s" % namespace, ""]
        body += ["namespace %s {" % namespace, ""]
    for name, data in blobs:
        body.append(cpp_array(name, data))
    body.append("extern const SBuiltinShaderBlob kBuiltinShaderBlobs[kBuiltinShaderBlobCount] = {")
    for name, data in blobs:
        body.append('    {"%s", %s, %d},' % (name, name, len(data)))
    body.append("};")
    if namespace:
        body += ["", "}  // namespace %s" % namespace]
    with open(out_h, "w") as f:
        f.write("\n".join(header) + "\n")
    with open(out_cpp, "w") as f:
        f.write("\n".join(body) + "\n")
    if out_dir:
        os.makedirs(out_dir, exist_ok=True)
        for name, data in blobs:
            with open(os.path.join(out_dir, name + ".bin"), "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

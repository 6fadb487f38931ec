#!/usr/bin/env python3
"""Assembles the shipped screen effects' Direct3D 12 passes into shader-package files.

    make_effect_passes.py OUT_DIR SHADER.asm...

Each SM5 assembly text (one per GLSL stage of app/win32/dist/Data/ScreenEffects) becomes OUT_DIR/<name>.dxbc,
the package the Direct3D 12 plug-in reads for a pass's "VertexDXBC" or "PixelDXBC", made by the tree's own
assembler (tools/sm5asm).
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'tools', 'sm5asm'))
import sm5asm  # noqa: E402


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for path in sys.argv[2:]:
        data = sm5asm.package(sm5asm.assemble(path))
        target = os.path.join(out, os.path.splitext(os.path.basename(path))[0] + '.dxbc')
        tmp = target + '.tmp'
        with open(tmp, 'wb') as f:
            f.write(data)
        os.replace(tmp, target)
    return 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""Writes a small screen effect, and the broken effects the loader must refuse, into a folder.

  make_screen_effect.py FOLDER

"invert.sstack" has one pass that shows the picture with every colour inverted (1 - rgb, alpha 1).
"options.sstack" draws that pass into an sRGB target with a mip chain, at four times the screen's size,
and shows it through a second pass whose integer option swaps red and blue: the integer uniforms, sRGB
passes and mip-mapped targets of effects. Its
pass names shader packages for the Direct3D 12 plug-in ("PixelDXBC", "VertexDXBC": assembled here by the
tree's own tools/sm5asm) and GLSL texts for the OpenGL plug-in ("PixelGLSL", "VertexGLSL"), so either
plug-in can load it. An inverted black picture is white, which shows the pass ran even where the
platform's texture reads give 0.

The refused ones: "no_passes.sstack" (an empty pass list), "no_vertex_dxbc.sstack" (a pass without a
"VertexDXBC" path), "glsl_only.sstack" (GLSL texts only), "missing_file.sstack" (a package path that names
no file), "empty_file.sstack" (an empty package file) and "bad_package.sstack" (a package file that holds
no package).
"""
import json
import os
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'tools', 'sm5asm'))
import sm5asm  # noqa: E402

# The pass's vertex stage: position at attribute 0 (TEXCOORD0), coordinate at 1 (TEXCOORD1); the "mvp"
# matrix arrives column-major, one column a constant register.
VERTEX_ASM = """\
.name kFxPkg_InvertVS
vs_5_0
.input attribPos TEXCOORD 0 0 xyz
.input attribUV TEXCOORD 1 1 xy
.cbuffer PushVarsVS 64
.var pushvars_mvp 0 64
.resource PushVarsVS cbuffer 0
.output uv TEXCOORD 0 0 xyzw
.output <unknown> SV_Position 0 1 xyzw
mul r0, v0.yyyy, cb0[1]
mad r0, v0.xxxx, cb0[0], r0
mad r0, v0.zzzz, cb0[2], r0
add o1, r0, cb0[3]
mov o0, v1.xyxx
ret
"""

PIXEL_ASM = """\
.name kFxPkg_InvertPS
ps_5_0
.resource _source_sampler sampler 0
.resource source texture 0
.input uv TEXCOORD 0 0 xyzw
.output glbFragColor SV_Target 0 0 xyzw
sample r0, v0.xy, t0, s0
add r0.xyz, -r0.xyzx, l(1.0, 1.0, 1.0, 0.0)
mov r0.w, l(1.0)
mov o0, r0
ret
"""

# The second pass of "options.sstack": the picture with red and blue swapped when its integer option
# "swap" is 1 (it is: the option's source is Constant1).
SWAP_ASM = """\
.name kFxPkg_SwapPS
ps_5_0
.cbuffer PushVarsPS 16
.var pushvars_swap 0 4
.resource _source_sampler sampler 0
.resource source texture 0
.resource PushVarsPS cbuffer 0
.input uv TEXCOORD 0 0 xyzw
.output glbFragColor SV_Target 0 0 xyzw
sample r0, v0.xy, t0, s0
ieq r1.x, cb0[0].x, l(1)
movc r2.xyz, r1.xxxx, r0.zyxx, r0.xyzx
mov r2.w, l(1.0)
mov o0, r2
ret
"""

SWAP_GLSL = """\
#version 130
uniform sampler2D source;
uniform int swap;
in vec2 uv;
void main() {
    vec4 c = texture(source, uv);
    gl_FragColor = swap == 1 ? vec4(c.b, c.g, c.r, 1.0) : vec4(c.rgb, 1.0);
}
"""

# The shipped effects' vertex stage serves the GLSL pass as it is.
VERTEX_GLSL = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'app', 'win32', 'dist',
                           'Data', 'ScreenEffects', 'fullscreen_vs.glsl')

PIXEL_GLSL = """\
#version 130
uniform sampler2D source;
in vec2 uv;
void main() {
    gl_FragColor = vec4(1.0 - texture(source, uv).rgb, 1.0);
}
"""

MVP_BLOCK = [{"Type": "Loose", "DataProviders": [{"Name": "mvp", "Type": "float4x4", "SourceType": "MVP"}]}]
SOURCE = [{"Name": "source", "SourceType": "PreviousPass"}]


def package(name, text):
    """The package the tree's assembler makes of one shader's assembly text."""
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, name + '.asm')
        with open(path, 'w') as f:
            f.write(text)
        return sm5asm.package(sm5asm.assemble(path))


def effect(passes):
    return {"SornPostStack": {"Passes": passes}}


def one_pass(**shaders):
    p = {"Name": "invert", "TextureProviders": SOURCE, "DataBlocks": MVP_BLOCK}
    p.update(shaders)
    return p


def options_target_pass(**shaders):
    """The inverting pass into an sRGB target four times the emulated screen's size, with its mip chain
    built: the next pass shows it at a quarter of that size, which samples the chain's levels."""
    p = one_pass(**shaders)
    p.update({"RTFormat": "R8G8B8A8_SRGB", "RTGenMips": True, "RTTexFilter": "Linear",
              "RTSizeType": "UnfilteredScreen", "RTScale": 4})
    return p


def options_swap_pass():
    block = [{"Type": "Loose", "DataProviders": [{"Name": "mvp", "Type": "float4x4", "SourceType": "MVP"},
                                                 {"Name": "swap", "Type": "int32", "SourceType": "Constant1"}]}]
    return {"Name": "swap", "TextureProviders": SOURCE, "DataBlocks": block,
            "VertexDXBC": "invert_vs.dxbc", "PixelDXBC": "swap_ps.dxbc",
            "VertexGLSL": "invert_vs.glsl", "PixelGLSL": "swap_ps.glsl"}


def write(folder, name, data):
    with open(os.path.join(folder, name), 'wb' if isinstance(data, bytes) else 'w') as f:
        f.write(data)


def make(folder):
    os.makedirs(folder, exist_ok=True)
    write(folder, 'invert_vs.dxbc', package('invert_vs', VERTEX_ASM))
    write(folder, 'invert_ps.dxbc', package('invert_ps', PIXEL_ASM))
    with open(VERTEX_GLSL) as f:
        write(folder, 'invert_vs.glsl', f.read())
    write(folder, 'invert_ps.glsl', PIXEL_GLSL)
    write(folder, 'swap_ps.dxbc', package('swap_ps', SWAP_ASM))
    write(folder, 'swap_ps.glsl', SWAP_GLSL)
    write(folder, 'empty.dxbc', b'')
    write(folder, 'not_a_package.dxbc', b'KORV' + bytes(range(60)))
    both = dict(VertexDXBC='invert_vs.dxbc', PixelDXBC='invert_ps.dxbc',
                VertexGLSL='invert_vs.glsl', PixelGLSL='invert_ps.glsl')
    effects = {
        'invert.sstack': effect([one_pass(**both)]),
        'options.sstack': effect([options_target_pass(**both), options_swap_pass()]),
        'no_passes.sstack': effect([]),
        'no_vertex_dxbc.sstack': effect([one_pass(PixelDXBC='invert_ps.dxbc')]),
        'glsl_only.sstack': effect([one_pass(VertexGLSL='invert_vs.glsl', PixelGLSL='invert_ps.glsl')]),
        'missing_file.sstack': effect([one_pass(VertexDXBC='invert_vs.dxbc', PixelDXBC='nowhere.dxbc')]),
        'empty_file.sstack': effect([one_pass(VertexDXBC='invert_vs.dxbc', PixelDXBC='empty.dxbc')]),
        'bad_package.sstack': effect([one_pass(VertexDXBC='not_a_package.dxbc', PixelDXBC='invert_ps.dxbc')]),
    }
    for name, value in effects.items():
        write(folder, name, json.dumps(value, indent=1) + '\n')


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    make(argv[1])
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

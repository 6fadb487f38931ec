; The mirror-blend vertex stage adds a second coordinate mirrored about the centre and scaled by 0.9.
.name kShaderPkg_MirrorBlendVS
.include vs_inputs.inc
.include vs_mvp_only.inc
.output VaryingTexCoordUV TEXCOORD 0 0 xyzw
.output VaryingTexCoordUVX TEXCOORD 1 1 xyzw
.output VaryingTexCoordColor TEXCOORD 2 2 xyzw
.output VaryingTexCoordPos TEXCOORD 3 3 xyzw
.output <unknown> SV_Position 0 4 xyzw
.define OUT_UV o0
.define OUT_COL o2
.define OUT_POS o3
.define OUT_SV o4
.include vs_position.inc
mov o0.xy, v1.xy
mov o0.zw, l(0.0, 0.0, 0.0, 1.0)
mad o1.xy, v1.xy, l(-0.9, -0.9, 0.0, 0.0), l(0.5, 0.5, 0.0, 0.0)
mov o1.zw, l(0.0, 0.0, 0.0, 1.0)
mov o2, v2
ret

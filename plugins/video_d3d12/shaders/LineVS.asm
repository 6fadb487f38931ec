; The line's vertex stage: the colour carries the segment's end points, the texture coordinates
; the clamp range along it, handed on as (u, v, 0, 0).
.name kShaderPkg_LineVS
.include vs_inputs.inc
.include vs_mvp_only.inc
.output VaryingTexCoordPos TEXCOORD 0 0 xyzw
.output VaryingTexCoordColor TEXCOORD 1 1 xyzw
.output VaryingTexCoordUv TEXCOORD 2 2 xyzw
.output <unknown> SV_Position 0 3 xyzw
.define OUT_POS o0
.define OUT_COL o1
.define OUT_SV o3
.include vs_position.inc
mov o1, v2
mov o2.xy, v1.xy
mov o2.zw, l(0.0, 0.0, 0.0, 0.0)
ret

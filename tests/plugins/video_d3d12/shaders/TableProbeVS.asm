; The descriptor-table probe's vertex stage: clip-space position and texture coordinate handed on,
; no constant buffer (the probe's root signatures hold tables only).
vs_5_0
.name kTableProbeVS
.container
.input POSITION TEXCOORD 0 0 xy
.input UV TEXCOORD 1 1 xy
.output VaryingUV TEXCOORD 0 0 xyzw
.output <unknown> SV_Position 0 1 xyzw
mov o0.xy, v1.xy
mov o0.zw, l(0.0, 0.0, 0.0, 1.0)
mov o1.xy, v0.xy
mov o1.zw, l(0.0, 0.0, 0.0, 1.0)
ret

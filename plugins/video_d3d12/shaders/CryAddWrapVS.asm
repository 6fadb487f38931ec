; The CRY add programs' vertex stage also hands on where the pixel lies in the target,
; (clip xy * clipSpaceToUvSpace.xy + clipSpaceToUvSpace.zw, 0, 1), for reading the destination.
.name kShaderPkg_CryAddWrapVS
.include vs_inputs.inc
.cbuffer PushVarsVS 80
.var pushvars_mvp 0 64
.var pushvars_clipSpaceToUvSpace 64 16
.resource PushVarsVS cbuffer 0
.output VaryingTexCoordUV TEXCOORD 0 0 xyzw
.output VaryingTexCoordColor TEXCOORD 1 1 xyzw
.output VaryingTexCoordScreenUV TEXCOORD 2 2 xyzw
.output VaryingTexCoordPos TEXCOORD 3 3 xyzw
.output <unknown> SV_Position 0 4 xyzw
.define MVP0 cb0[0]
.define MVP1 cb0[1]
.define MVP2 cb0[2]
.define MVP3 cb0[3]
.define OUT_UV o0
.define OUT_COL o1
.define OUT_POS o3
.define OUT_SV o4
.include vs_position.inc
mad o2.xy, r0.xy, cb0[4].xy, cb0[4].zw
mov o2.zw, l(0.0, 0.0, 0.0, 1.0)
mov o0.xy, v1.xy
mov o0.zw, l(0.0, 0.0, 0.0, 1.0)
mov o1, v2
ret

; The effect's vertex stage: two coordinate sets, each offset and turned about its own centre.
.name kShaderPkg_EffectVS
.include vs_inputs.inc
.cbuffer PushVarsVS 96
.var pushvars_effData0 0 16
.var pushvars_effData2 16 16
.var pushvars_mvp 32 64
.resource PushVarsVS cbuffer 0
.output VaryingTexCoordUV TEXCOORD 0 0 xyzw
.output VaryingTexCoordUV2 TEXCOORD 1 1 xyzw
.output VaryingTexCoordColor TEXCOORD 2 2 xyzw
.output VaryingTexCoordPos TEXCOORD 3 3 xyzw
.output <unknown> SV_Position 0 4 xyzw
.define MVP0 cb0[2]
.define MVP1 cb0[3]
.define MVP2 cb0[4]
.define MVP3 cb0[5]
.define OUT_POS o3
.define OUT_SV o4
.include vs_position.inc
; first set: uv + effData0.xy turned by effData2.z about effData2.xy + effData0.xy
.define OFFSET cb0[0].xy
.define OFFSET_ZW cb0[0].xyxy
.define ANGLE cb0[1].z
.define OUT o0
.include vs_effect_rotate.inc
; second set: uv + effData0.zw turned by effData2.w about effData2.xy + effData0.zw
.define OFFSET cb0[0].zw
.define OFFSET_ZW cb0[0].xyzw
.define ANGLE cb0[1].w
.define OUT o1
.include vs_effect_rotate.inc
mov o2, v2
ret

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
add r1.xy, v1.xy, cb0[0].xy
add r1.zw, cb0[1].xyxy, cb0[0].xyxy
add r2.xy, r1.xy, -r1.zw
dp2 r2.z, r2.xy, r2.xy
rsq r2.z, r2.z
mul r2.xy, r2.xy, r2.zz
sincos r3.x, r3.y, cb0[1].z
mul r4.x, r3.y, r2.x
mad r4.x, -r3.x, r2.y, r4.x
mul r4.y, r3.x, r2.x
mad r4.y, r3.y, r2.y, r4.y
add o0.xy, r1.zw, r4.xy
mov o0.zw, l(0.0, 0.0, 0.0, 1.0)
; second set: uv + effData0.zw turned by effData2.w about effData2.xy + effData0.zw
add r1.xy, v1.xy, cb0[0].zw
add r1.zw, cb0[1].xyxy, cb0[0].xyzw
add r2.xy, r1.xy, -r1.zw
dp2 r2.z, r2.xy, r2.xy
rsq r2.z, r2.z
mul r2.xy, r2.xy, r2.zz
sincos r3.x, r3.y, cb0[1].w
mul r4.x, r3.y, r2.x
mad r4.x, -r3.x, r2.y, r4.x
mul r4.y, r3.x, r2.x
mad r4.y, r3.y, r2.y, r4.y
add o1.xy, r1.zw, r4.xy
mov o1.zw, l(0.0, 0.0, 0.0, 1.0)
mov o2, v2
ret

; Anti-aliased thick line: distance to the segment A-B (its parameter clamped to the range in
; uv), primary and secondary colour bands, and a fall-off about a second point.
.name kShaderPkg_LinePS
ps_5_0
.cbuffer PushVarsPS 64
.var pushvars_lineDrawData 0 16
.var pushvars_lineMoreDrawData 16 16
.var pushvars_linePriColor 32 16
.var pushvars_lineSecColor 48 16
.resource PushVarsPS cbuffer 0
.input VaryingTexCoordPos TEXCOORD 0 0 xyzw
.input VaryingTexCoordColor TEXCOORD 1 1 xyzw
.input VaryingTexCoordUv TEXCOORD 2 2 xyzw
.include ps_target.inc
add r0.xy, v1.zwzz, -v1.xyxx
dp2 r0.z, r0.xyxx, r0.xyxx
max r0.z, r0.z, l(0.0001)
add r1.xy, v0.xyxx, -v1.xyxx
dp2 r0.w, r1.xyxx, r0.xyxx
div r0.w, r0.w, r0.z
max r0.w, r0.w, v2.x
min r0.w, r0.w, v2.y
mad r1.xy, r0.xyxx, r0.wwww, v1.xyxx
add r1.xy, v0.xyxx, -r1.xyxx
dp2 r1.x, r1.xyxx, r1.xyxx
sqrt r1.x, r1.x
add r1.yz, r1.xxxx, -cb0[0].xyww
mul_sat r1.yz, r1.yyzz, cb0[0].xxzx
add r1.y, -r1.y, l(1.0)
add r2, cb0[3], -cb0[2]
mad r2, r1.zzzz, r2, cb0[2]
add r3.xy, v0.xyxx, -cb0[1].xyxx
dp2 r3.x, r3.xyxx, r3.xyxx
sqrt r3.x, r3.x
add r3.x, r3.x, cb0[1].z
mul_sat r3.x, r3.x, cb0[1].w
add r3.x, -r3.x, l(1.0)
mul r3.x, r3.x, r3.x
mul r1.y, r1.y, r3.x
mul r2.w, r2.w, r1.y
.alphakill r2.w
mov o0, r2
ret

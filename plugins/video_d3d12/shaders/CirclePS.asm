; Ring with wedges and two darkened gaps about the horizontal axis (C = circleDrawData,
; C2..C4 = circleDrawData2..4); atan2 is the usual minimax polynomial with quadrant fix-ups.
.name kShaderPkg_CirclePS
.cbuffer PushVarsPS 64
.var pushvars_circleDrawData 0 16
.var pushvars_circleDrawData2 16 16
.var pushvars_circleDrawData3 32 16
.var pushvars_circleDrawData4 48 16
.include ps_one_texture_cb.inc
.input VaryingTexCoordUV TEXCOORD 0 0 xyzw
.input VaryingTexCoordColor TEXCOORD 1 1 xyzw
.input VaryingTexCoordPos TEXCOORD 2 2 xyzw
.include ps_target.inc
sample r0, v0.xy, t0, s0
log r0.xyz, r0.xyzx
mul r0.xyz, r0.xyzx, l(2.2, 2.2, 2.2, 0.0)
exp r0.xyz, r0.xyzx
mul r0, r0, v1
; (x, y) = p - C.xy; l = |(x, y)|
add r1.xy, v2.xyxx, -cb0[0].xyxx
dp2 r1.z, r1.xyxx, r1.xyxx
sqrt r1.z, r1.z
; r2.x = atan2(y, x)
min r4.x, |r1.x|, |r1.y|
max r4.y, |r1.x|, |r1.y|
div r4.x, r4.x, r4.y
mul r4.y, r4.x, r4.x
mad r4.z, r4.y, l(0.0208351), l(-0.085133)
mad r4.z, r4.y, r4.z, l(0.180141)
mad r4.z, r4.y, r4.z, l(-0.3302995)
mad r4.y, r4.y, r4.z, l(0.999866)
mul r4.z, r4.y, r4.x
mad r4.z, r4.z, l(-2.0), l(1.5707964)
lt r4.w, |r1.x|, |r1.y|
and r4.z, r4.w, r4.z
mad r4.x, r4.x, r4.y, r4.z
lt r4.y, r1.x, -r1.x
and r4.y, r4.y, l(-3.1415927)
add r4.x, r4.y, r4.x
min r4.y, r1.x, r1.y
max r4.z, r1.x, r1.y
lt r4.y, r4.y, -r4.y
ge r4.z, r4.z, -r4.z
and r4.y, r4.z, r4.y
movc r2.x, r4.y, -r4.x, r4.x
; ang
add r2.x, r2.x, cb0[3].x
; wedge = |2 mod(ang, C2.z) C2.w - 1| ^ 0.25
div r2.y, r2.x, cb0[1].z
round_ni r2.y, r2.y
mad r2.y, -cb0[1].z, r2.y, r2.x
mul r2.y, r2.y, cb0[1].w
mad r2.y, r2.y, l(2.0), l(-1.0)
log r2.y, |r2.y|
mul r2.y, r2.y, l(0.25)
exp r2.y, r2.y
; bias, and the mask of the two gaps
mul r2.z, cb0[3].y, cb0[1].w
add r3.x, r2.x, -r2.z
add r3.y, -r2.x, -r2.z
mul_sat r3.xy, r3.xyxx, l(360.0, 360.0, 0.0, 0.0)
max r3.x, r3.x, r3.y
add r3.z, r2.x, l(3.14159265358)
add r3.z, r3.z, -r2.z
add r3.w, -r2.x, l(3.14159265358)
add r3.w, r3.w, -r2.z
mul_sat r3.zw, r3.xxzw, l(0.0, 0.0, 360.0, 360.0)
min r3.y, r3.z, r3.w
min r3.x, r3.x, r3.y
; f = sat((C.w - |l - C.z|) C2.x) ^ 0.25
add r1.w, r1.z, -cb0[0].z
add r1.w, cb0[0].w, -|r1.w|
mul_sat r1.w, r1.w, cb0[1].x
log r1.w, r1.w
mul r1.w, r1.w, l(0.25)
exp r1.w, r1.w
; s = mix(C3, s, wedge f); s.a *= f; gaps darken and thin
mul r2.y, r2.y, r1.w
add r0, r0, -cb0[2]
mad r0, r2.yyyy, r0, cb0[2]
mul r0.w, r0.w, r1.w
mad r3.y, r3.x, l(0.9), l(0.1)
mul r0.xyz, r0.xyzx, r3.yyyy
mad r3.z, r3.x, l(0.5), l(0.5)
mul r0.w, r0.w, r3.z
mul_sat r0.w, r0.w, l(4.0)
mul r0.w, r0.w, cb0[3].z
mov_sat r0, r0
log r0.xyz, r0.xyzx
mul r0.xyz, r0.xyzx, l(0.45454547, 0.45454547, 0.45454547, 0.0)
exp r0.xyz, r0.xyzx
.alphakill r0.w
mov o0, r0
ret

; The radial-outline vertex stage hands the colour on as HSV (the branchless form with
; K = (0, -1/3, 2/3, -1) and epsilon 1e-10), so that it is interpolated in HSV.
.name kShaderPkg_RadialOutlineVS
.include vs_inputs.inc
.include vs_mvp_only.inc
.output VaryingTexCoordUV TEXCOORD 0 0 xyzw
.output VaryingTexCoordPos TEXCOORD 1 1 xyzw
.output VaryingTexCoordColor TEXCOORD 2 2 xyzw
.output <unknown> SV_Position 0 3 xyzw
.define OUT_POS o1
.define OUT_SV o3
.include vs_position.inc
mov o0.xy, v1.xy
mov o0.zw, l(0.0, 0.0, 0.0, 1.0)
; p = g >= b ? (g, b, 0, -1/3) : (b, g, -1, 2/3)
ge r1.x, v2.y, v2.z
mov r2.xy, v2.zy
mov r2.zw, l(0.0, 0.0, -1.0, 0.6666667)
mov r3.xy, v2.yz
mov r3.zw, l(0.0, 0.0, 0.0, -0.33333334)
movc r2, r1.xxxx, r3, r2
; q = r >= p.x ? (r, p.y, p.z, p.x) : (p.x, p.y, p.w, r)
ge r1.x, v2.x, r2.x
mov r3.xyz, r2.xyw
mov r3.w, v2.x
mov r4.x, v2.x
mov r4.yzw, r2.xyzx
movc r3, r1.xxxx, r4, r3
; d = q.x - min(q.w, q.y); h = |q.z + (q.w - q.y) / (6d + e)|; s = d / (q.x + e); v = q.x
min r1.x, r3.w, r3.y
add r1.x, r3.x, -r1.x
mad r1.y, r1.x, l(6.0), l(1.0e-10)
add r1.z, r3.w, -r3.y
div r1.y, r1.z, r1.y
add r1.y, r1.y, r3.z
mov o2.x, |r1.y|
add r1.z, r3.x, l(1.0e-10)
div o2.y, r1.x, r1.z
mov o2.z, r3.x
mov o2.w, v2.w
ret

; Radial outline: fall-off from radOLDrawData.xy with a two-pixel scan-line ripple, the
; interpolated HSV colour turned back to RGB, out = gamma(sat(texel * colour * (f, f, f, 1))).
.name kShaderPkg_RadialOutlinePS
.cbuffer PushVarsPS 16
.var pushvars_radOLDrawData 0 16
.include ps_one_texture_cb.inc
.input VaryingTexCoordUV TEXCOORD 0 0 xyzw
.input VaryingTexCoordPos TEXCOORD 1 1 xyzw
.input VaryingTexCoordColor TEXCOORD 2 2 xyzw
.include ps_target.inc
add r0.xy, v1.xyxx, -cb0[0].xyxx
mul r0.xy, r0.xyxx, l(0.5, 0.5, 0.0, 0.0)
mul r0.z, v1.y, l(1.5707963)
sincos r0.z, null, r0.z
mad r0.z, r0.z, l(0.75), l(1.0)
mul r0.x, r0.x, r0.z
dp2 r0.x, r0.xyxx, r0.xyxx
sqrt r0.x, r0.x
mul_sat r0.x, r0.x, cb0[0].z
add r0.x, -r0.x, l(1.0)
log r0.x, r0.x
mul r0.x, r0.x, cb0[0].w
exp r0.x, r0.x
add r1.xyz, v2.xxxx, l(1.0, 0.6666667, 0.33333334, 0.0)
frc r1.xyz, r1.xyzx
mad r1.xyz, r1.xyzx, l(6.0, 6.0, 6.0, 0.0), l(-3.0, -3.0, -3.0, 0.0)
add_sat r1.xyz, |r1.xyzx|, l(-1.0, -1.0, -1.0, 0.0)
add r1.xyz, r1.xyzx, l(-1.0, -1.0, -1.0, 0.0)
mad r1.xyz, v2.yyyy, r1.xyzx, l(1.0, 1.0, 1.0, 0.0)
mul r1.xyz, r1.xyzx, v2.zzzz
mov r1.w, v2.w
sample r2, v0.xy, t0, s0
mul r2, r2, r1
mul r2.xyz, r2.xyzx, r0.xxxx
mov_sat r2, r2
log r2.xyz, r2.xyzx
mul r2.xyz, r2.xyzx, l(0.45454547, 0.45454547, 0.45454547, 0.0)
exp r2.xyz, r2.xyzx
.alphakill r2.w
mov o0, r2
ret

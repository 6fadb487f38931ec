; Distance-field glyph: a1 = sat((t + d.x) d.y), a2 = sat((t + d.z) d.w),
; out = sat((mix(secondary, primary, a1), max(a1, a2)) * colour).
.name kShaderPkg_FontPS
.cbuffer PushVarsPS 48
.var pushvars_fontDrawData 0 16
.var pushvars_fontPriColor 16 16
.var pushvars_fontSecColor 32 16
.include ps_one_texture_cb.inc
.input VaryingTexCoordUV TEXCOORD 0 0 xyzw
.input VaryingTexCoordColor TEXCOORD 1 1 xyzw
.input VaryingTexCoordPos TEXCOORD 2 2 xyzw
.include ps_target.inc
sample r0, v0.xy, t0, s0
add r1.xy, r0.xxxx, cb0[0].xzxx
mul_sat r1.xy, r1.xyxx, cb0[0].ywxx
add r2.xyz, cb0[1].xyzx, -cb0[2].xyzx
mad r2.xyz, r1.xxxx, r2.xyzx, cb0[2].xyzx
max r2.w, r1.x, r1.y
mul_sat r0, r2, v1
.alphakill r0.w
mov o0, r0
ret

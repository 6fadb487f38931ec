; CRY to RGB: the lookup texture is addressed by the CRY word's high byte across and its
; intensity down; the texel's own alpha is kept.
.name kShaderPkg_CryLookupPS
.include ps_two_textures.inc
.input VaryingTexCoordUV TEXCOORD 0 0 xyzw
.input VaryingTexCoordColor TEXCOORD 1 1 xyzw
.input VaryingTexCoordPos TEXCOORD 2 2 xyzw
.include ps_target.inc
sample r0, v0.xy, t0, s0
mad r1.xyz, r0.xyzx, l(255.0, 255.0, 255.0, 0.0), l(0.5, 0.5, 0.5, 0.0)
ftoi r1.xyz, r1.xyzx
ishr r1.yz, r1.xyzx, l(0, 4, 4, 0)
ishl r1.y, r1.y, l(4)
or r1.y, r1.y, r1.z
itof r1.xy, r1.xyxx
div r1.xy, r1.yxyy, l(255.0, 255.0, 1.0, 1.0)
sample r2, r1.xy, t1, s1
mov r2.w, r0.w
.alphakill r2.w
mov o0, r2
ret

; CRY add with wrapping chroma: the source's Y read as a signed byte and clamped to 0..255
; after the add; the colour nibbles add modulo 16.
.name kShaderPkg_CryAddWrapPS
.include ps_two_textures.inc
.input VaryingTexCoordUV TEXCOORD 0 0 xyzw
.input VaryingTexCoordColor TEXCOORD 1 1 xyzw
.input VaryingTexCoordScreenUV TEXCOORD 2 2 xyzw
.input VaryingTexCoordPos TEXCOORD 3 3 xyzw
.include ps_target.inc
; src = texel * colour, dst = the target's texel under the pixel; channels to bytes with rounding
sample r0, v0.xy, t0, s0
mul r0, r0, v1
sample r1, v2.xy, t1, s1
mad r2.xyz, r0.xyzx, l(255.0, 255.0, 255.0, 0.0), l(0.5, 0.5, 0.5, 0.0)
ftoi r2.xyz, r2.xyzx
mad r3.xyz, r1.xyzx, l(255.0, 255.0, 255.0, 0.0), l(0.5, 0.5, 0.5, 0.0)
ftoi r3.xyz, r3.xyzx
ishr r2.yz, r2.xyzx, l(0, 4, 4, 0)
ishr r3.yz, r3.xyzx, l(0, 4, 4, 0)
ishl r2.x, r2.x, l(24)
ishr r2.x, r2.x, l(24)
iadd r3.xyz, r3.xyzx, r2.xyzx
and r3.yz, r3.xyzx, l(0, 15, 15, 0)
imax r3.x, r3.x, l(0)
imin r3.x, r3.x, l(255)
itof r3.xyz, r3.xyzx
div r3.xyz, r3.xyzx, l(255.0, 15.0, 15.0, 1.0)
mov r3.w, r0.w
.alphakill r3.w
mov o0, r3
ret

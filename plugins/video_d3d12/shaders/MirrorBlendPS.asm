; Mirror blend: the mean of the linearised texels at uv and at the mirrored uv, times colour,
; back to gamma and saturated.
.name kShaderPkg_MirrorBlendPS
.include ps_one_texture.inc
.input VaryingTexCoordUV TEXCOORD 0 0 xyzw
.input VaryingTexCoordUVX TEXCOORD 1 1 xyzw
.input VaryingTexCoordColor TEXCOORD 2 2 xyzw
.input VaryingTexCoordPos TEXCOORD 3 3 xyzw
.include ps_target.inc
sample r0, v0.xy, t0, s0
log r0.xyz, r0.xyz
mul r0.xyz, r0.xyz, l(2.2, 2.2, 2.2, 0.0)
exp r0.xyz, r0.xyz
sample r1, v1.xy, t0, s0
log r1.xyz, r1.xyz
mul r1.xyz, r1.xyz, l(2.2, 2.2, 2.2, 0.0)
exp r1.xyz, r1.xyz
mul r1, r1, l(0.5, 0.5, 0.5, 0.5)
mad r0, r0, l(0.5, 0.5, 0.5, 0.5), r1
mul r0, r0, v2
log r0.xyz, r0.xyz
mul r0.xyz, r0.xyz, l(0.45454547, 0.45454547, 0.45454547, 0.0)
exp r0.xyz, r0.xyz
mov_sat r0, r0
.alphakill r0.w
mov o0, r0
ret

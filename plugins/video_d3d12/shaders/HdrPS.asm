; HDR output: s = linear(texel) * colour; out = (s.rgb ^ hdrInfo.x * hdrInfo.y, s.a).
.name kShaderPkg_HdrPS
.cbuffer PushVarsPS 16
.var pushvars_hdrInfo 0 16
.include ps_one_texture_cb.inc
.input VaryingTexCoordUV TEXCOORD 0 0 xyzw
.input VaryingTexCoordColor TEXCOORD 1 1 xyzw
.input VaryingTexCoordPos TEXCOORD 2 2 xyzw
.include ps_target.inc
sample r0, v0.xy, t0, s0
log r0.xyz, r0.xyz
mul r0.xyz, r0.xyz, l(2.2, 2.2, 2.2, 0.0)
exp r0.xyz, r0.xyz
mul r0, r0, v1
log r0.xyz, r0.xyz
mul r0.xyz, r0.xyz, cb0[0].xxxx
exp r0.xyz, r0.xyz
mul r0.xyz, r0.xyz, cb0[0].yyyy
.alphakill r0.w
mov o0, r0
ret

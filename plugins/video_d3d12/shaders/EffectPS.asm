; Two-texture effect: each coordinate set blends the two textures, the darker of the two results
; is raised to the 8th power, scaled by 16, saturated and tinted by the colour.
.name kShaderPkg_EffectPS
.cbuffer PushVarsPS 16
.var pushvars_effData1 0 16
ps_5_0
.resource _defaultTexture_sampler sampler 0
.resource _secTexture_sampler sampler 1
.resource defaultTexture texture 0
.resource secTexture texture 1
.resource PushVarsPS cbuffer 0
.input VaryingTexCoordUV TEXCOORD 0 0 xyzw
.input VaryingTexCoordUV2 TEXCOORD 1 1 xyzw
.input VaryingTexCoordColor TEXCOORD 2 2 xyzw
.input VaryingTexCoordPos TEXCOORD 3 3 xyzw
.include ps_target.inc
sample r0, v0.xy, t0, s0
sample r1, v0.xy, t1, s1
add r1, r1, -r0
mad r0, cb0[0].zzzz, r1, r0
sample r1, v1.xy, t0, s0
sample r2, v1.xy, t1, s1
add r2, r2, -r1
mad r1, cb0[0].wwww, r2, r1
min r0.xyz, r0.xyzx, r1.xyzx
log r0.xyz, r0.xyzx
mul r0.xyz, r0.xyzx, l(8.0, 8.0, 8.0, 0.0)
exp r0.xyz, r0.xyzx
mul_sat r0.xyz, r0.xyzx, l(16.0, 16.0, 16.0, 0.0)
mul r0.xyz, r0.xyzx, v2.xyzx
mov r0.w, v2.w
.alphakill r0.w
mov o0, r0
ret

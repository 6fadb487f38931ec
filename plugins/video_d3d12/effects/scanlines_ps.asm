; scanlines_ps.glsl: every second line of the emulated picture at half brightness. The line is
; floor(uv.y * h); it is odd where frac(line / 2) is 0.5.
.name kFxPkg_ScanlinesPS
ps_5_0
.cbuffer PushVarsPS 16
.var pushvars_screenSize 0 16
.resource _source_sampler sampler 0
.resource source texture 0
.resource PushVarsPS cbuffer 0
.input uv TEXCOORD 0 0 xyzw
.output glbFragColor SV_Target 0 0 xyzw
sample r0, v0.xy, t0, s0
mul r1.x, v0.y, cb0[0].y
round_ni r1.x, r1.x
mul r1.x, r1.x, l(0.5)
frc r1.x, r1.x
ge r1.x, r1.x, l(0.25)
movc r1.x, r1.x, l(0.5), l(1.0)
mul r0.xyz, r0.xyzx, r1.xxxx
mov o0, r0
ret

; blur_ps.glsl: a three-tap blur (1/4, 1/2, 1/4) along the direction the pass's block names.
; BlurParams: texelSize (w, h, 1/w, 1/h) at 0, direction at 16.
.name kFxPkg_BlurPS
ps_5_0
.cbuffer BlurParams 32
.var texelSize 0 16
.var direction 16 16
.resource _source_sampler sampler 0
.resource source texture 0
.resource BlurParams cbuffer 0
.input uv TEXCOORD 0 0 xyzw
.output glbFragColor SV_Target 0 0 xyzw
mul r0.xy, cb0[1].xyxx, cb0[0].zwzz
add r1.xy, v0.xyxx, -r0.xyxx
sample r1, r1.xy, t0, s0
sample r2, v0.xy, t0, s0
mul r1, r1, l(0.25, 0.25, 0.25, 0.25)
mad r1, r2, l(0.5, 0.5, 0.5, 0.5), r1
add r0.xy, v0.xyxx, r0.xyxx
sample r2, r0.xy, t0, s0
mad r1, r2, l(0.25, 0.25, 0.25, 0.25), r1
mov o0, r1
ret

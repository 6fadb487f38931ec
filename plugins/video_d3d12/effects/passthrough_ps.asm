; passthrough_ps.glsl: the previous pass's picture as it is.
.name kFxPkg_PassthroughPS
ps_5_0
.resource _source_sampler sampler 0
.resource source texture 0
.input uv TEXCOORD 0 0 xyzw
.output glbFragColor SV_Target 0 0 xyzw
sample r0, v0.xy, t0, s0
mov o0, r0
ret

; The descriptor-table probe's pixel stage: the texel of t0 through s0, nothing else.
ps_5_0
.name kTableProbePS
.container
.resource _probe_sampler sampler 0
.resource probe texture 0
.input VaryingUV TEXCOORD 0 0 xyzw
.output glbFragColor SV_Target 0 0 xyzw
sample r0, v0.xy, t0, s0
mov o0, r0
ret

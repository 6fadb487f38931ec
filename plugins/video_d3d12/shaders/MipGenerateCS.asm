; Mip-chain generation: one thread per texel of the level being written (u0); the level above it
; is sampled through t0 with a bilinear clamp sampler at the centre of the texel's 2 x 2 block,
; which is the box filter. cb0[0].xy is the written level's texel size (1 / w, 1 / h). Threads
; beyond the level's edge write outside the view, which stores nothing.
cs_5_0
.name kMipGenerateCS
.container
.cbuffer MipConstants 256
.resource _sourceLevel_sampler sampler 0
.resource sourceLevel texture 0
.uav 0
.threads 8 8 1
utof r0.xy, vThreadID.xyxx
add r0.xy, r0.xyxx, l(0.5, 0.5, 0.0, 0.0)
mul r0.xy, r0.xyxx, cb0[0].xyxx
sample_l r1, r0.xy, t0, s0, l(0.0)
store_uav_typed u0.xyzw, vThreadID.xyyy, r1
ret

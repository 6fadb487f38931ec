; The shipped screen effects' vertex stage (fullscreen_vs.glsl): position at attribute 0, coordinates
; at 1; "mvp" arrives column-major, one column a constant register.
.name kFxPkg_FullscreenVS
vs_5_0
.input inPos TEXCOORD 0 0 xyz
.input inUV TEXCOORD 1 1 xy
.cbuffer PushVarsVS 64
.var pushvars_mvp 0 64
.resource PushVarsVS cbuffer 0
.output uv TEXCOORD 0 0 xyzw
.output <unknown> SV_Position 0 1 xyzw
mul r0, v0.yyyy, cb0[1]
mad r0, v0.xxxx, cb0[0], r0
mad r0, v0.zzzz, cb0[2], r0
add o1, r0, cb0[3]
mov o0, v1.xyxx
ret

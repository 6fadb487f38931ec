; The vertex colour alone, saturated: the draw tests' program for quads that sample nothing, paired
; with the textured program's vertex stage.
.name kTestPkg_VertexColourPS
ps_5_0
.input VaryingTexCoordUV TEXCOORD 0 0 xyzw
.input VaryingTexCoordColor TEXCOORD 1 1 xyzw
.input VaryingTexCoordPos TEXCOORD 2 2 xyzw
.output glbFragColor SV_Target 0 0 xyzw
mov_sat o0, v1
ret

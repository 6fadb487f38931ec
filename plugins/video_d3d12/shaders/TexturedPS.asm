; Texture times vertex colour, saturated; the alpha test reads the texel's alpha.
.name kShaderPkg_TexturedPS
.include ps_one_texture.inc
.input VaryingTexCoordUV TEXCOORD 0 0 xyzw
.input VaryingTexCoordColor TEXCOORD 1 1 xyzw
.input VaryingTexCoordPos TEXCOORD 2 2 xyzw
.include ps_target.inc
sample r0, v0.xy, t0, s0
.alphakill r0.w
mul_sat o0, r0, v1
ret

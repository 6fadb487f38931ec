; The standard vertex stage, outputs in the order the paired pixel stage reads them.
.name kShaderPkg_TexturedVS
.include vs_inputs.inc
.include vs_mvp_only.inc
.output VaryingTexCoordUV TEXCOORD 0 0 xyzw
.output VaryingTexCoordColor TEXCOORD 1 1 xyzw
.output VaryingTexCoordPos TEXCOORD 2 2 xyzw
.output <unknown> SV_Position 0 3 xyzw
.define OUT_UV o0
.define OUT_COL o1
.define OUT_POS o2
.define OUT_SV o3
.include vs_standard.inc

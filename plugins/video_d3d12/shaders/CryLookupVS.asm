; The standard vertex stage, outputs in the order the paired pixel stage reads them.
.name kShaderPkg_CryLookupVS
.include vs_uv_colour_pos.inc

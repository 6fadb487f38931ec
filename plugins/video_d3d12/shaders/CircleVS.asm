; The standard vertex stage, outputs in the order the paired pixel stage reads them.
.name kShaderPkg_CircleVS
.include vs_uv_colour_pos.inc

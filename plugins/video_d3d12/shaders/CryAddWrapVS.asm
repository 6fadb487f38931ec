; The CRY add programs' vertex stage also hands on where the pixel lies in the target,
.name kShaderPkg_CryAddWrapVS
.include vs_cry_add.inc

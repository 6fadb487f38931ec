; CRY add with saturating chroma: the source's parts read as signed bytes are added to the
; destination's, Y clamped to 0..255 and the colour nibbles to 0..15.
.name kShaderPkg_CryAddSaturatePS
.include ps_cry_add_head.inc
ishl r2.xyz, r2.xyzx, l(24, 24, 24, 0)
ishr r2.xyz, r2.xyzx, l(24, 24, 24, 0)
iadd r3.xyz, r3.xyzx, r2.xyzx
imax r3.xyz, r3.xyzx, l(0, 0, 0, 0)
imin r3.xyz, r3.xyzx, l(255, 15, 15, 0)
.include ps_cry_add_tail.inc

; CRY add with wrapping chroma: the source's Y read as a signed byte and clamped to 0..255
; after the add; the colour nibbles add modulo 16.
.name kShaderPkg_CryAddWrapPS
.include ps_cry_add_head.inc
ishl r2.x, r2.x, l(24)
ishr r2.x, r2.x, l(24)
iadd r3.xyz, r3.xyzx, r2.xyzx
and r3.yz, r3.xyzx, l(0, 15, 15, 0)
imax r3.x, r3.x, l(0)
imin r3.x, r3.x, l(255)
.include ps_cry_add_tail.inc

// Layers I and II: bit allocation, scalefactors, requantisation of the subband samples and synthesis.
#include "audio/mp3_internal.h"

namespace mp3 {

s32 DecodeLayer12(SMp3Decoder* dec, const u8* header, const u8* body, s32 bodyBytes, s16* pcm) {
    (void)dec; (void)header; (void)body; (void)bodyBytes; (void)pcm;
    return -1;
}

}  // namespace mp3

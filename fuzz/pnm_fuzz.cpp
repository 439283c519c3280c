// Our own PNM reader on arbitrary bytes.
#include "decoder_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_decoder(io::make_pnm_decoder, data, size);
}

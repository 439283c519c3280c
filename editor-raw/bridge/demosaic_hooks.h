#pragma once
// The record of the program's demosaic entries that the LibRaw subclass calls at its interpolation step.
// Plain C types only, so that the bridge and the demosaic module share it without sharing anything else.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*DemosaicImageFn)(uint16_t (*image)[4], int32_t width, int32_t height, const uint8_t* pattern,
                               int32_t period, const int32_t* cancel);
typedef void* (*DemosaicStartFn)(uint16_t (*image)[4], int32_t width, int32_t height, const uint8_t* pattern,
                                 int32_t period);
typedef void (*DemosaicFinishFn)(void* handle, uint16_t (*image)[4], int32_t width, int32_t height,
                                 float* timings);

// A Bayer mosaic of one sample per site (already black-subtracted and scaled) demosaiced into rows of R, G, B.
// 0: done (or cancelled before the passes, `out` untouched); anything else: refused, `out` untouched.
typedef int (*DemosaicMosaicFn)(const uint16_t* mosaic, int32_t width, int32_t height, const uint8_t* pattern,
                                int32_t period, const int32_t* cancel, uint16_t (*out)[3]);

typedef struct DemosaicHooks {
  DemosaicImageFn demosaic;
  DemosaicStartFn xtrans_start;    // may be null
  DemosaicFinishFn xtrans_finish;  // may be null
  DemosaicMosaicFn bayer_mosaic;   // may be null: the Bayer path then goes through LibRaw's image
} DemosaicHooks;

#ifdef __cplusplus
}
#endif

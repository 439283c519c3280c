#pragma once
// The C face of raw decoding over LibRaw. Plain pointers, 32-bit integers and fixed records only: no LibRaw
// type crosses this header, and no exception leaves these functions (every failure is an integer code).
#include <stdint.h>

#include "demosaic_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

// LibRaw's processed-image record, opaque here; read it with raw_bridge_image_fields.
typedef struct RawBridgeImage RawBridgeImage;

typedef struct RawBridgeInfo {
  int32_t width;
  int32_t height;
  float cam_mul[4];
  float pre_mul[4];
  float rgb_cam[3][4];
  char make[64];
  char model[64];
  char lens[128];
  float iso_speed;
  float shutter;
  float aperture;
  float focal_len;
  int64_t timestamp;
  float min_mul;
  float baseline_exposure;
  int32_t camera_colour;
  float scaled_mul[4];
  int32_t colors;
  uint32_t dng_version;
  int32_t illuminant[2];
  float colour_matrix[2][4][3];
  float calibration[2][4][4];
  float forward_matrix[2][3][4];
  float analog_balance[4];
  int32_t data_errors;
  float unpack_ms;
  float process_ms;
  float interpolate_ms;
  float xtrans_start_ms;
  float xtrans_bands_ms;
  float xtrans_own_ms;
  float xtrans_wait_ms;
  float xtrans_blend_ms;
  int32_t xtrans_bands;
} RawBridgeInfo;

enum {
  RAW_BRIDGE_IMAGE_OTHER = 0,
  RAW_BRIDGE_IMAGE_JPEG = 1,
  RAW_BRIDGE_IMAGE_BITMAP = 2,
};

int32_t raw_bridge_decode(const uint8_t* buffer, uint64_t length, int32_t half, int32_t quality,
                          const DemosaicHooks* hooks, RawBridgeInfo* info, const uint16_t** data,
                          RawBridgeImage** image, const int32_t* cancel_flag);
int32_t raw_bridge_read_info(const uint8_t* buffer, uint64_t length, RawBridgeInfo* info);
int32_t raw_bridge_thumbnail(const uint8_t* buffer, uint64_t length, RawBridgeImage** image, int32_t* flip);
int32_t raw_bridge_thumbnail_file(const char* path, RawBridgeImage** image, int32_t* flip);
void raw_bridge_image_fields(const RawBridgeImage* image, int32_t* kind, int32_t* width, int32_t* height,
                             int32_t* colors, int32_t* bits, const uint8_t** data, uint32_t* size);
void raw_bridge_free_image(RawBridgeImage* image);
const char* raw_bridge_error_text(int32_t code);
int32_t raw_bridge_cancel_code(void);

#ifdef __cplusplus
}
#endif

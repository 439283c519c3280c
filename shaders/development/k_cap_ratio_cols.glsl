// parts: lib_capline
layout(set = 0, binding = 0) uniform texture2D centre_rows;
layout(set = 0, binding = 1) uniform texture2D edge_rows;
layout(set = 0, binding = 2) uniform texture2D obs;
layout(set = 0, binding = 3, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 4, std430) readonly buffer Prm {
  float width; float height; float reach; float part_x0; float part_y0; float frame_width; float frame_height;
  float residual_dev; float residual_reach;
} prm;
layout(set = 0, binding = 5, std430) readonly buffer Weights { float centre[25]; float edge[25]; } kw;
// Off when the corners' blur is the centre's: edge_rows is then not read.
layout(constant_id = 0) const bool PAIR = true;
layout(local_size_x = 64, local_size_y = 1) in;
//--- code
// The estimate's blur finished down the columns and, as each pixel's blur is summed, the Richardson-Lucy ratio
// of the observation to it, as cap_ratio computes it.
#define CP_PUT CP_PUT_COLUMN
void cp_pixel(ivec2 q, float b) {
  float o = texelFetch(obs, q, 0).x;
  float ratio = o / max(b, 1e-6);
  float dev = prm.residual_dev * sqrt(max(o / 0.18, 0.05));
  float z = (o - b) / max(prm.residual_reach * dev, 1e-9);
  float u = min(z * z, 1.0);
  imageStore(dst, q, vec4(1.0 + (ratio - 1.0) * u));
}
CP_COLUMNS_MAIN

// parts: lib_capline
layout(set = 0, binding = 0) uniform texture2D obs;
layout(set = 0, binding = 1) uniform texture2D bc;
layout(set = 0, binding = 2) uniform texture2D be;
layout(set = 0, binding = 3, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 4, std430) readonly buffer Prm {
  float part_x0; float part_y0; float frame_width; float frame_height; float residual_dev; float residual_reach;
} prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The Richardson-Lucy ratio of the observation to the blurred estimate (blur blended from the centre's to the
// corners'), faded towards 1 where the residual lies within the noise.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  float o = texelFetch(obs, min(q, textureSize(obs, 0) - 1), 0).x;
  float c = texelFetch(bc, min(q, textureSize(bc, 0) - 1), 0).x;
  float e = texelFetch(be, min(q, textureSize(be, 0) - 1), 0).x;
  float b = c + (e - c) * cp_corner_share(q, vec2(prm.part_x0, prm.part_y0), vec2(prm.frame_width, prm.frame_height));
  float r = o / max(b, 1e-6);
  float dev = prm.residual_dev * sqrt(max(o / 0.18, 0.05));
  float z = (o - b) / max(prm.residual_reach * dev, 1e-9);
  float u = min(z * z, 1.0);
  imageStore(dst, q, vec4(1.0 + (r - 1.0) * u));
}

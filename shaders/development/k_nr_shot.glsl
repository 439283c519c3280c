layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm {
  float gain_r, gain_g, gain_b;  // the white balance as shot
  float luma_r, luma_g, luma_b;  // the luminance's weights of the balanced channels
  float luma_rg, luma_gb, luma_rb;  // and of their root products
} prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The luminance of the light as decoded, balanced as shot: what the noise was measured on.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  vec3 c = texelFetch(src, min(q, textureSize(src, 0) - 1), 0).xyz * vec3(prm.gain_r, prm.gain_g, prm.gain_b);
  vec3 p = max(c, vec3(0.0));
  vec3 roots = vec3(sqrt(p.x * p.y), sqrt(p.y * p.z), sqrt(p.x * p.z));
  imageStore(dst, q, vec4(dot(vec3(prm.luma_r, prm.luma_g, prm.luma_b), c) +
                          dot(vec3(prm.luma_rg, prm.luma_gb, prm.luma_rb), roots)));
}

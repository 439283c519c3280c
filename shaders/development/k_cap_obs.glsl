layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D base;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The denoised signal back in linear light (the deconvolution's observation) alone, for a finish that squares it
// as it reads it; the same values as cap_base's first plane.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(base);
  if (q.x >= size.x || q.y >= size.y) return;
  float s = max(texelFetch(src, min(q, textureSize(src, 0) - 1), 0).x, 0.0);
  imageStore(base, q, vec4(max(s * s, 1e-6)));
}

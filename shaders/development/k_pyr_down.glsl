layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// One level down a Gaussian pyramid: the 5 x 5 binomial filter at every second texel, edges repeated.
const float KW[5] = float[5](1.0, 4.0, 6.0, 4.0, 1.0);

void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  ivec2 last = textureSize(src, 0) - 1;
  float s = 0.0;
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 5; ++i)
      s += KW[i] * KW[j] * texelFetch(src, clamp(2 * q + ivec2(i - 2, j - 2), ivec2(0), last), 0).x;
  imageStore(dst, q, vec4(s / 256.0));
}

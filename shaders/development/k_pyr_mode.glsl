layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float range; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// One level down, keeping the light most of the area is: the binomial mean, then twice re-weighted towards the
// values near it (range in stops).
const float KW[5] = float[5](1.0, 4.0, 6.0, 4.0, 1.0);

void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  ivec2 last = textureSize(src, 0) - 1;
  float v[25];
  float w[25];
  float sw = 0.0, swv = 0.0;
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 5; ++i) {
      int k = j * 5 + i;
      v[k] = texelFetch(src, clamp(2 * q + ivec2(i - 2, j - 2), ivec2(0), last), 0).x;
      w[k] = KW[i] * KW[j];
      sw += w[k];
      swv += w[k] * v[k];
    }
  float m = swv / sw;
  float r2 = 2.0 * prm.range * prm.range;
  for (int pass = 0; pass < 2; ++pass) {
    float a = 0.0, b = 0.0;
    for (int k = 0; k < 25; ++k) {
      float d = v[k] - m;
      float g = w[k] * exp(-d * d / r2);
      a += g * v[k];
      b += g;
    }
    m = a / max(b, 1e-12);
  }
  imageStore(dst, q, vec4(m));
}

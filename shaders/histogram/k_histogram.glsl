layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, std430) buffer Bins { uint bins[]; };
layout(set = 0, binding = 2, std430) readonly buffer Prm { float sample_step; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// Counts of red, green, blue and luminosity on 256 levels each, over every sample_step-th pixel in both
// directions. Each workgroup counts into shared bins and adds its non-zero bins to the buffer once, so the buffer
// sees a few thousand atomics rather than one per sample.
shared uint hg_local[1024];

// The nearest of 256 levels of the value cut to 0..1; NaN counts as 0. `precise` keeps the multiply and add
// apart, as the processors' count does, so both put a value on the same level.
uint hg_bin(float v) {
  if (!(v > 0.0)) return 0u;
  precise float t = min(v, 1.0) * 255.0 + 0.5;
  return uint(t);
}

void main() {
  uint li = gl_LocalInvocationIndex;
  for (uint i = li; i < 1024u; i += 256u) hg_local[i] = 0u;
  barrier();
  ivec2 size = textureSize(src, 0);
  int s = max(int(floor(prm.sample_step)), 1);
  ivec2 g = ivec2(gl_GlobalInvocationID.xy);
  ivec2 samples = (size + ivec2(s - 1)) / ivec2(s);
  if (g.x < samples.x && g.y < samples.y) {
    ivec2 p = min(g * s, size - ivec2(1));
    vec4 c = texelFetch(src, p, 0);
    // Transparent pixels (and alpha that is no number) are not counted.
    if (c.w > 0.0) {
      precise float luma = 0.2126 * c.x + 0.7152 * c.y + 0.0722 * c.z;
      atomicAdd(hg_local[hg_bin(c.x)], 1u);
      atomicAdd(hg_local[256u + hg_bin(c.y)], 1u);
      atomicAdd(hg_local[512u + hg_bin(c.z)], 1u);
      atomicAdd(hg_local[768u + hg_bin(luma)], 1u);
    }
  }
  barrier();
  for (uint i = li; i < 1024u; i += 256u) {
    uint n = hg_local[i];
    if (n != 0u) atomicAdd(bins[i], n);
  }
}

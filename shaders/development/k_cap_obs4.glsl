layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D base;
// The same four pixels a texel (texel (x, y) holds pixels 4x to 4x + 3 of row y) for the whole-step kernel.
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D base4;
layout(local_size_x = 64, local_size_y = 1) in;
//--- code
// cap_obs, four pixels an invocation: the deconvolution's observation as a plane and four pixels a texel. Past the
// plane's last column the texel repeats it.
void main() {
  ivec2 size = imageSize(base);
  int qx = int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y);
  if (4 * qx >= size.x || y >= size.y) return;
  ivec2 last = textureSize(src, 0) - 1;
  vec4 b;
  for (int c = 0; c < 4; c++) {
    int x = min(4 * qx + c, size.x - 1);
    float s = max(texelFetch(src, min(ivec2(x, y), last), 0).x, 0.0);
    b[c] = max(s * s, 1e-6);
    if (4 * qx + c < size.x) imageStore(base, ivec2(x, y), vec4(b[c]));
  }
  imageStore(base4, ivec2(qx, y), b);
}

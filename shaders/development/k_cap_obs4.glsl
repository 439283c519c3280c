layout(set = 0, binding = 0, r32f) readonly uniform image2D src;
// Four pixels a texel: texel (x, y) holds pixels 4x to 4x + 3 of row y.
layout(set = 0, binding = 1, rgba32f) writeonly uniform image2D base4;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float width; float height; } prm;
layout(local_size_x = 64, local_size_y = 1) in;
//--- code
// cap_obs four pixels an invocation, for the whole-step kernels: the deconvolution's observation four pixels a
// texel. Past the plane's last column the texel repeats it.
void main() {
  int w = int(prm.width), h = int(prm.height);
  // An invocation past the plane runs on and stores nothing rather than returning.
  int qx = int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y);
  bool live = 4 * qx < w && y < h;
  y = min(y, h - 1);
  ivec2 last = imageSize(src) - 1;
  vec4 b;
  for (int c = 0; c < 4; c++) {
    float s = max(imageLoad(src, min(ivec2(min(4 * qx + c, w - 1), y), last)).x, 0.0);
    b[c] = max(s * s, 1e-6);
  }
  if (live) imageStore(base4, ivec2(qx, y), b);
}

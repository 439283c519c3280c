// Where pixel q of the part being composited lies in an image of size d.
ivec2 at(ivec2 d, ivec2 q) {
  if (d == ivec2(win[2], win[3])) return q + ivec2(win[0], win[1]);
  return q;
}
// The backdrop by the window's kind: 0 none, 1 the part-sized image, 2 a larger image at (win 5, win 6).
vec4 backdrop_at(texture2D b, ivec2 q) {
  if (win[4] == 1) return texelFetch(b, at(textureSize(b, 0), q), 0);
  if (win[4] == 2) return texelFetch(b, q + ivec2(win[5], win[6]), 0);
  return vec4(0.0);
}
// A mask's first channel at pixel q of the part; 0 where the mask does not reach.
float mask_at(texture2D t, ivec2 q) {
  ivec2 d = textureSize(t, 0);
  ivec2 p = at(d, q);
  if (p.x < 0 || p.y < 0 || p.x >= d.x || p.y >= d.y) return 0.0;
  return texelFetch(t, p, 0).x;
}

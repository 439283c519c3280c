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

// The same three with the window read once, at the top of a kernel before any branch: a processor-run device
// reads a buffer at one place for all lanes at once only there, and lane by lane inside a branch or after an
// early return.
struct Window {
  ivec2 origin, whole;  // the part's place in the document and the document's size
  int backdrop;         // the backdrop's kind, as backdrop_at's
  ivec2 backdrop_origin;
};
Window window_read() {
  return Window(ivec2(win[0], win[1]), ivec2(win[2], win[3]), win[4], ivec2(win[5], win[6]));
}
ivec2 at(Window w, ivec2 d, ivec2 q) { return d == w.whole ? q + w.origin : q; }
// One fetch whatever the kind, no branch around it: kind 0 reads the first texel and gives nothing.
vec4 backdrop_at(Window w, texture2D b, ivec2 q) {
  ivec2 p = w.backdrop == 2 ? q + w.backdrop_origin : w.backdrop == 1 ? at(w, textureSize(b, 0), q) : ivec2(0);
  vec4 t = texelFetch(b, p, 0);
  return w.backdrop == 1 || w.backdrop == 2 ? t : vec4(0.0);
}
float mask_at(Window w, texture2D t, ivec2 q) {
  ivec2 d = textureSize(t, 0);
  ivec2 p = at(w, d, q);
  bool reaches = p.x >= 0 && p.y >= 0 && p.x < d.x && p.y < d.y;
  float m = texelFetch(t, reaches ? p : ivec2(0), 0).x;
  return reaches ? m : 0.0;
}

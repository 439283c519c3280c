// Where pixel q of the part being composited lies in an image of size d.
ivec2 at(ivec2 d, ivec2 q) {
  if (d == ivec2(win[2], win[3])) return q + ivec2(win[0], win[1]);
  return q;
}

// The way to white near clipping: a colour whose luminance passes NEAR_CLIP_FROM of the clipping level greys
// towards that luminance, wholly at NEAR_CLIP_TO of it.
vec3 near_clip_white(vec3 c, float clip) {
  float y = dot(LUMA, c);
  if (y > NEAR_CLIP_FROM * clip) {
    float k = 1.0 - sstep(NEAR_CLIP_FROM * clip, NEAR_CLIP_TO * clip, y);
    c = vec3(y) + (c - vec3(y)) * k;
  }
  return c;
}

// parts: lib_nrprep lib_convline
// nr_prep_y's perceptual luminance made as conv_h's row pass of the sharpening's blur loads it, so that it is
// not written by a pass of its own and read back: the luminance is stored at each place from the window, and the
// row sums are conv_h's of it.
#define CL_CENTRE 1
layout(set = 0, binding = 0, rgba32f) readonly uniform image2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float width, height, radius; } prm;
layout(set = 0, binding = 3, std430) readonly buffer Weights { float kw[]; };
layout(set = 0, binding = 4, r32f) writeonly uniform image2D oy;
int cl_len(int w, int h);
float cl_load(int t, int line);
void cl_store(int p, int line, float s, float y);
//--- code
int cl_len(int w, int h) { return w; }
float cl_load(int t, int line) { return nr_luma_of(imageLoad(src, min(ivec2(t, line), imageSize(src) - 1)).xyz); }
void cl_store(int p, int line, float s, float y) {
  imageStore(dst, ivec2(p, line), vec4(s));
  imageStore(oy, ivec2(p, line), vec4(y));
}

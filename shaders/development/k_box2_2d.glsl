// parts: lib_box2d
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, rg32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float width, height, radius; } prm;
vec4 b2_load(int x, int y);
void b2_store(int x, int y, vec4 m);
//--- code
vec4 b2_load(int x, int y) { return vec4(texelFetch(src, ivec2(x, y), 0).xy, 0.0, 0.0); }
void b2_store(int x, int y, vec4 m) { imageStore(dst, ivec2(x, y), vec4(m.xy, 0.0, 0.0)); }

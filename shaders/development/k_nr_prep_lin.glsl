layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D oy;
layout(set = 0, binding = 2, r32f) writeonly uniform image2D ol;
layout(set = 0, binding = 3, rgba32f) writeonly uniform image2D oa;
layout(set = 0, binding = 4, rgba32f) writeonly uniform image2D ob;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// Linear luminance and linear chroma differences, guided by the perceptual luminance.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(oy);
  if (q.x >= size.x || q.y >= size.y) return;
  vec3 c = texelFetch(src, min(q, textureSize(src, 0) - 1), 0).xyz;
  float l = dot(LUMA, c);
  float y = to_perceptual(l);
  float cb = c.z - l, cr = c.x - l, cg = c.y - l;
  imageStore(oy, q, vec4(y));
  imageStore(ol, q, vec4(l));
  imageStore(oa, q, vec4(y, y * y, cb, cr));
  imageStore(ob, q, vec4(cg, y * cb, y * cr, y * cg));
}

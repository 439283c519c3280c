// parts: lib_guided
layout(set = 0, binding = 0) uniform texture2D ma;
layout(set = 0, binding = 1) uniform texture2D mb;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D oa;
layout(set = 0, binding = 3, rgba32f) writeonly uniform image2D ob;
layout(set = 0, binding = 4, std430) readonly buffer Prm { float eps; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The local models of the three chroma planes from their box means.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(oa);
  if (q.x >= size.x || q.y >= size.y) return;
  Models3 m = guided3_models(texelFetch(ma, min(q, textureSize(ma, 0) - 1), 0),
                             texelFetch(mb, min(q, textureSize(mb, 0) - 1), 0), prm.eps);
  imageStore(oa, q, m.a);
  imageStore(ob, q, m.b);
}

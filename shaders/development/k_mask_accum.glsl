layout(set = 0, binding = 0) uniform texture2D alpha;
layout(set = 0, binding = 1) uniform texture2D prev;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 3, std430) readonly buffer Prm {
  float first;        // no sums before this mask
  float controls[4];  // the mask's four controls, scaled
} prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The running sums of a local plane: what came before plus a mask's coverage times its four scaled controls.
void main() {
  ivec2 g = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (g.x >= size.x || g.y >= size.y) return;
  vec4 before = prm.first > 0.5 ? vec4(0.0) : texelFetch(prev, min(g, textureSize(prev, 0) - 1), 0);
  float k = texelFetch(alpha, min(g, textureSize(alpha, 0) - 1), 0).x;
  imageStore(dst, g, before + k * vec4(prm.controls[0], prm.controls[1], prm.controls[2], prm.controls[3]));
}

// parts: lib_film
layout(set = 0, binding = 0) uniform texture2D toned;
layout(set = 0, binding = 1) uniform texture2D un;
layout(set = 0, binding = 2) uniform texture2D ma;
layout(set = 0, binding = 3) uniform texture2D mb;
layout(set = 0, binding = 4, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 5, rgba32f) writeonly uniform image2D halo;
layout(set = 0, binding = 6, std430) readonly buffer Flm { float flm[]; };
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  vec4 u = texelFetch(un, q, 0);
  vec4 tn = texelFetch(toned, q, 0);
  float area = texelFetch(ma, q, 0).x * u.w + texelFetch(mb, q, 0).x;
  vec3 lin = fl_scene(u.xyz, area);
  vec3 x = vec3(dot(vec3(flm[2], flm[3], flm[4]), lin), dot(vec3(flm[5], flm[6], flm[7]), lin),
                dot(vec3(flm[8], flm[9], flm[10]), lin));
  float c = clamp(tn.w, 0.0, 1.0);
  float t = clamp((max3(fl_linear3(tn.xyz)) - 0.9) / 0.1, 0.0, 1.0);
  imageStore(dst, q, vec4(x, c));
  imageStore(halo, q, vec4(x * 16.0 * t * t * c, 0.0));
}

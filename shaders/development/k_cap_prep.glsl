layout(set = 0, binding = 0, rgba32f) readonly uniform image2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The camera luminance in square-root light, where the noise is even. An invocation past the plane runs on and
// stores nothing rather than returning, which a processor-run device would pay for in every step after it.
void main() {
  ivec2 size = imageSize(dst);
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  bool live = p.x < size.x && p.y < size.y;
  vec3 c = imageLoad(src, min(p, imageSize(src) - 1)).xyz;
  if (live) imageStore(dst, p, vec4(sqrt(max(dot(vec3(0.25, 0.5, 0.25), c), 0.0))));
}

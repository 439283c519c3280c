layout(set = 0, binding = 0) uniform texture2D plane;
layout(set = 0, binding = 1, std430) writeonly buffer Out { float o[]; };
layout(set = 0, binding = 2, std430) readonly buffer Prm { float plane_width; float sample_step; float count; } prm;
layout(local_size_x = 256, local_size_y = 1) in;
//--- code
// Every sample_step-th value of a plane of plane_width in row-major order, count values.
void main() {
  uint k = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * 65535u * 256u;
  uint count = uint(prm.count);
  if (k >= count || k >= uint(o.length())) return;
  uint w = max(uint(prm.plane_width), 1u);
  uint i = k * uint(prm.sample_step);
  ivec2 ps = textureSize(plane, 0);
  ivec2 p = min(ivec2(int(i % w), int(i / w)), ps - 1);
  o[k] = texelFetch(plane, p, 0).x;
}

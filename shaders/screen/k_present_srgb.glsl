// parts: lib_present
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, rgba8) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float prm[]; };
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
void main() { present_pixel(); }

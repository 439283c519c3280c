#version 450
// Interface vertices: positions in window points mapped to clip space by a scale and an offset.
layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_color;
layout(push_constant) uniform Push {
  vec2 scale;
  vec2 translate;
} pc;
layout(location = 0) out vec4 v_color;
layout(location = 1) out vec2 v_uv;
void main() {
  v_color = in_color;
  v_uv = in_uv;
  gl_Position = vec4(in_pos * pc.scale + pc.translate, 0.0, 1.0);
}

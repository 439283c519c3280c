// parts: lib_nrjoin
layout(set = 0, binding = 0) uniform texture2D y;
layout(set = 0, binding = 1) uniform texture2D blur;
layout(set = 0, binding = 2) uniform texture2D guide;
layout(set = 0, binding = 3) uniform texture2D ta;
layout(set = 0, binding = 4) uniform texture2D tb;
layout(set = 0, binding = 5) uniform texture2D noise;
layout(set = 0, binding = 6) uniform texture2D na;
layout(set = 0, binding = 7) uniform texture2D nb;
layout(set = 0, binding = 8, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 9, std430) readonly buffer Prm {
  float models_on, sharpen, threshold, by_noise, near_strength, linear_light;
} prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// Which steps can act, set when the pipeline is made (all by default): a software device runs both sides of a
// branch, so steps that are off are compiled out rather than skipped.
layout(constant_id = 0) const bool MODELS_ON = true;   // prm.models_on
layout(constant_id = 1) const bool SHARPEN_ON = true;  // prm.sharpen
layout(constant_id = 2) const bool NEAR_ON = true;     // prm.near_strength
layout(constant_id = 3) const bool LINEAR_ON = true;   // prm.linear_light

// The cleaned luminance and chroma joined back into colour, sharpened outside the noise.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  // Every plane is of the output's size; reads stay inside each.
  q = min(q, textureSize(y, 0) - 1);
  float i = texelFetch(guide, min(q, textureSize(guide, 0) - 1), 0).x;
  vec4 u = texelFetch(ta, min(q, textureSize(ta, 0) - 1), 0);
  vec4 v = texelFetch(tb, min(q, textureSize(tb, 0) - 1), 0);
  vec3 ch = MODELS_ON && prm.models_on > 0.5 ? vec3(u.x * i + u.y, u.z * i + u.w, v.x * i + v.y)
                                              : vec3(u.z, u.w, v.x);
  bool linear = LINEAR_ON && prm.linear_light > 0.5;
  if (NEAR_ON && prm.near_strength > 0.0) {
    vec4 a = texelFetch(na, min(q, textureSize(na, 0) - 1), 0);
    vec4 b = texelFetch(nb, min(q, textureSize(nb, 0) - 1), 0);
    vec3 near = vec3(a.x * i + a.y, a.z * i + a.w, b.x * i + b.y);
    vec3 d = near - ch;
    float t = prm.near_strength * texelFetch(noise, min(q, textureSize(noise, 0) - 1), 0).x;
    if (linear) t *= PERCEPTUAL * pow(max(texelFetch(y, q, 0).x, 1e-5), 1.0 - 1.0 / PERCEPTUAL);
    ch = ch + d * max(vec3(1.0) - vec3(t * t) / max(d * d, vec3(1e-12)), vec3(0.0));
  }
  imageStore(dst, ivec2(gl_GlobalInvocationID.xy),
             nr_color(q, ch.x, ch.y, ch.z, SHARPEN_ON ? prm.sharpen : 0.0, prm.threshold, prm.by_noise, linear));
}

layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1) uniform texture2D stops;
layout(set = 0, binding = 2) uniform texture2D fine;
layout(set = 0, binding = 3) uniform texture2D coarse;
layout(set = 0, binding = 4) uniform texture2D model;
layout(set = 0, binding = 5, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 6, std430) readonly buffer Prm {
  float texture_gain;  // the photo's own gains, used without the masks' plane
  float finest;        // 1 when the texture band reaches down to the pixel's own level
  float clarity_gain;
  float masks_on;      // the masks' plane is read: the gains are made here from the settings plus its amounts
  float texture;       // the photo's settings
  float clarity;
  float texture_on;
  float clarity_on;
} prm;
layout(set = 0, binding = 7) uniform texture2D area;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// Texture and clarity: a local contrast gain in stops from a fine-detail band and from the midtones' detail
// over an edge-aware base.
float k_of(float x, float up, float down) {
  float c = clamp(x, -100.0, 100.0);
  return c / 100.0 * (c > 0.0 ? up : down);
}

float at(texture2D t, ivec2 q) { return texelFetch(t, min(q, textureSize(t, 0) - 1), 0).x; }

void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  vec3 rgb = texelFetch(src, min(q, textureSize(src, 0) - 1), 0).xyz;
  float v = at(stops, q);
  float kt = prm.texture_gain;
  float finest = prm.finest;
  float kc = prm.clarity_gain;
  if (prm.masks_on > 0.5) {
    vec4 a = texelFetch(area, min(q, textureSize(area, 0) - 1), 0);
    float t = prm.texture + a.z;
    kt = k_of(t, 1.2, 0.9) * prm.texture_on;
    finest = t < 0.0 ? 1.0 : 0.0;
    kc = k_of(prm.clarity + a.w, 0.8, 0.7) * prm.clarity_on;
  }
  float delta = 0.0;
  if (kt != 0.0) {
    float f = at(fine, q);
    float band = f - at(coarse, q) + finest * (v - f);
    delta += kt * band / (1.0 + abs(band) / 0.6);
  }
  if (kc != 0.0) {
    vec2 m = texelFetch(model, min(q, textureSize(model, 0) - 1), 0).xy;
    float b = m.x * v + m.y;
    float mid = 1.0 - ramp((abs(b) - 2.0) / 2.5);
    float det = v - b;
    delta += kc * mid * det / (1.0 + abs(det) / 1.5);
  }
  imageStore(dst, q, vec4(delta != 0.0 ? rgb * exp2(delta) : rgb, 1.0));
}

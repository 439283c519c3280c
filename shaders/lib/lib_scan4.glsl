// Mean over 2r + 1 values along a line that shrinks at the ends, on four planes, by cumulative sums over at most
// 1024 values (r <= 384). The kernel supplies s4_len, s4_load and s4_store; its parameter block prm declares
// width, height and radius.
const int S4_TILE = 256;
const int S4_CAP = 1024;
shared vec4 s4_buf[1024];
shared vec4 s4_part[256];
layout(local_size_x = 256, local_size_y = 1) in;
void main() {
  int w = int(prm.width);
  int h = int(prm.height);
  int r = int(prm.radius);
  int len = s4_len(w, h);
  int line = int(gl_WorkGroupID.y);
  int p0 = int(gl_WorkGroupID.x) * S4_TILE;
  int i = int(gl_LocalInvocationID.x);
  int n = min(S4_TILE + 2 * r, S4_CAP);
  int a = p0 - r;
  for (int k = i; k < n; k += 256) {
    int t = a + k;
    s4_buf[k] = (t >= 0 && t < len) ? s4_load(t, line) : vec4(0.0);
  }
  barrier();
  int per = (n + 255) / 256;
  int b = i * per;
  int e = min(b + per, n);
  vec4 run = vec4(0.0);
  for (int k = b; k < e; k++) {
    run += s4_buf[k];
    s4_buf[k] = run;
  }
  s4_part[i] = run;
  barrier();
  for (int off = 1; off < 256; off *= 2) {
    vec4 add = i >= off ? s4_part[i - off] : vec4(0.0);
    barrier();
    s4_part[i] += add;
    barrier();
  }
  vec4 before = s4_part[i] - run;
  for (int k = b; k < e; k++) s4_buf[k] += before;
  barrier();
  int p = p0 + i;
  if (p < len) {
    vec4 s = s4_buf[i + 2 * r];
    if (i > 0) s -= s4_buf[i - 1];
    float count = float(min(p + r + 1, len) - max(p - r, 0));
    s4_store(p, line, s / count);
  }
}

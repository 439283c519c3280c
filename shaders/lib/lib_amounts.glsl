// The shift tables of the highlights and shadows controls: a kernel declares the buffer of tables `sh` and, in
// its block prm, table_lo, table_step and table_entries (each table's first level, the step between its entries
// and their count). The tables of one control come in the order of its AmountGrid.

float S(int k) { return sh[clamp(k, 0, int(sh.length()) - 1)]; }
int entries() { return max(int(prm.table_entries), 1); }

// The table starting at base read at level v, its last segment continued.
float table_at(float v, int base) {
  int n = entries();
  float f = (v - prm.table_lo) / prm.table_step;
  if (!(f > 0.0)) return S(base);
  if (f >= float(n - 1)) {
    float last = S(base + n - 1);
    float prev = S(base + max(n - 2, 0));
    return last + (f - float(n - 1)) * (last - prev);
  }
  int i = int(floor(f));
  return mix(S(base + i), S(base + i + 1), f - float(i));
}

// The two tables of a control around amount a, and how far a lies from the first to the second.
struct GridPos {
  int i0;
  int i1;
  float t;
};

GridPos grid_pos(float a, AmountGrid amounts) {
  float at = amounts.at, own = amounts.below, last = max(amounts.count - 1.0, 0.0);
  float f = own;
  if (a < at) f = max(own - (at - a) / amounts.step_under, 0.0);
  else if (a > at) f = min(own + (a - at) / amounts.step_over, last);
  if (isnan(f)) f = own;
  int i0 = int(floor(f));
  return GridPos(i0, min(i0 + 1, int(last)), f - float(i0));
}

// The shift at level v of the control whose tables start at table `first`, between its two tables around g.
float table_shift(float v, GridPos g, int first) {
  int n = entries();
  float a = table_at(v, (first + g.i0) * n);
  if (g.t == 0.0) return a;
  return mix(a, table_at(v, (first + g.i1) * n), g.t);
}

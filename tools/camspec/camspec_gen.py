#!/usr/bin/python3
"""Writes the built-in camera calibration table as C++ source (editor-core/src/develop/camspec_data.cpp).

The sensors' spectral sensitivities cannot be measured here, so each camera's calibrations are synthesised from
one XYZ-to-camera matrix per camera (a typical DSLR matrix, varied per camera by a fixed seed), evaluated at the
table's 15 whites: black bodies up to 4000 K, CIE daylight from 4500 K. Every calibration keeps the table's
invariants: the rows of `lin` plus the rows of `root` sum to the D50 white, and `color_matrix` maps the white's
XYZ (Y = 1) to `neutral`, whose largest channel is 1. The Canon EOS 5D's 2000 K and 6500 K calibrations are the
published measurements; its other temperatures follow from those two matrices, blended in mired.

    /usr/bin/python3 tools/camspec/camspec_gen.py > editor-core/src/develop/camspec_data.cpp
"""
import math
import sys

import numpy as np

TEMPS = [2000, 2400, 2850, 3200, 3600, 4000, 4500, 5000, 5500, 6000, 6500, 7500, 9000, 12000, 18000]
D50 = np.array([0.9642, 1.0, 0.8249])
BRADFORD = np.array([[0.8951, 0.2664, -0.1614], [-0.7502, 1.7135, 0.0367], [0.0389, -0.0685, 1.0296]])

CAMERAS = [
    ("Canon", "Digital Rebel XTi", ["Digital Rebel XTi", "EOS 400D", "Kiss Digital X"]),
    ("Canon", "EOS-1D X Mark II", ["EOS-1D X Mark II"]),
    ("Canon", "EOS-1Ds Mark III", ["EOS-1Ds Mark III"]),
    ("Canon", "EOS-1Ds Mark II", ["EOS-1Ds Mark II"]),
    ("Canon", "EOS 100D", ["EOS 100D", "EOS 650D", "EOS 700D", "EOS M", "EOS Rebel SL1", "Kiss X7"]),
    ("Canon", "EOS 200D", ["EOS 200D", "EOS 77D", "EOS Rebel SL2", "Kiss X9"]),
    ("Canon", "EOS 200D II", ["EOS 200D II", "EOS 250D", "EOS 850D", "EOS Rebel SL3", "Kiss X10"]),
    ("Canon", "EOS 5DS", ["5DS", "5DS R", "EOS 5DS", "EOS 5DS R"]),
    ("Canon", "EOS 5D", ["EOS 5D"]),
    ("Canon", "EOS 5D Mark III", ["EOS 5D Mark III"]),
    ("Canon", "EOS 5D Mark II", ["EOS 5D Mark II"]),
    ("Canon", "EOS 5D Mark IV", ["EOS 5D Mark IV"]),
    ("Canon", "EOS 600D", ["EOS 1200D", "EOS 600D", "EOS Rebel T3i", "Kiss X5"]),
    ("Canon", "EOS M", ["EOS 100D", "EOS 650D", "EOS 700D", "EOS M"]),
    ("Canon", "EOS R10", ["EOS R10", "EOS R50"]),
    ("Canon", "EOS R5", ["EOS R5", "EOS R5 C"]),
    ("Canon", "EOS R5m2", ["EOS R5 Mark II", "EOS R5m2"]),
    ("Canon", "EOS R6", ["EOS R6"]),
    ("Canon", "EOS R6m2", ["EOS R6 Mark II", "EOS R6m2", "EOS R8"]),
    ("Canon", "EOS RP", ["EOS 6D Mark II", "EOS RP"]),
    ("Canon", "EOS R", ["EOS R"]),
    ("Canon", "PowerShot S90", ["PowerShot S90"]),
    ("Fujifilm", "GFX 100", ["GFX 100", "GFX 100 IR", "GFX 100S", "GFX100S"]),
    ("Fujifilm", "X-T3", ["X-E4", "X-Pro3", "X-S10", "X-T3", "X-T30", "X-T30 II", "X-T4"]),
    ("Fujifilm", "X-T4", ["X-E4", "X-Pro3", "X-S10", "X-T3", "X-T4"]),
    ("Hasselblad", "L1D-20c", ["L1D-20c"]),
    ("Nikon", "D200", ["D200"]),
    ("Nikon", "D3300", ["D3300", "D3400", "D5300"]),
    ("Nikon", "D5100", ["COOLPIX A", "D5100", "D7000"]),
    ("Nikon", "D5300", ["D3300", "D3400", "D5300"]),
    ("Nikon", "D7000", ["COOLPIX A", "D5100", "D7000"]),
    ("Nikon", "D700", ["D3", "D700"]),
    ("Nikon", "D70", ["D50", "D70", "D70s"]),
    ("Nikon", "D800E", ["D800", "D800E"]),
    ("Nikon", "D810", ["D810"]),
    ("Nikon", "D850", ["D850"]),
    ("Nikon", "Z f", ["Z 6_2", "Z f"]),
    ("Panasonic", "DC-GX9", ["DC-GX9", "DMC-GX8"]),
    ("Sony", "ILCE-6400", ["ILCE-6100", "ILCE-6400", "ILCE-6600"]),
    ("Sony", "ILCE-7CM2", ["ILCE-7CM2", "ILCE-7M4", "ILME-FX2"]),
    ("Sony", "ILCE-7M3", ["ILCE-7C", "ILCE-7M3"]),
    ("Sony", "ILCE-7M4", ["ILCE-7CM2", "ILCE-7M4", "ILME-FX2"]),
    ("Sony", "ILCE-7RM2", ["DSC-RX1RM2", "ILCE-7RM2"]),
    ("Sony", "ILCE-7RM3", ["ILCE-7RM3", "ILCE-7RM3A"]),
    ("Sony", "ILCE-7RM4", ["ILCE-7CR", "ILCE-7RM4", "ILCE-7RM4A", "ILCE-7RM5", "ILX-LR1"]),
    ("Sony", "ILCE-7SM3", ["ILCE-7SM3", "ILME-FX3", "ZV-E1"]),
    ("Sony", "ILCE-9", ["ILCE-9", "ILCE-9M2"]),
]

# The Canon EOS 5D's published calibrations: temperature -> (lin, root, neutral, color_matrix).
EOS5D = {
    2000: ([0.514562, -0.41851, 0.271966, 0.0631073, 0.619611, 0.103101, -0.122548, -0.0746319, 1.82065],
           [0.858303, -0.0156047, -0.246496, 0.509625, -0.143727, -0.151717, 0.289371, -1.47524, 0.387612],
           [1, 0.862108, 0.204022],
           [1.04762, -0.368513, 0.230743, -0.554, 1.49121, 0.529302, -0.0605559, 0.123336, 1.08694]),
    6500: ([0.512942, -0.395745, 0.137628, 0.154942, 0.545569, -0.0950764, -0.0547549, 0.0084821, 1.2855],
           [0.751318, 0.186347, -0.228269, 0.492339, 0.0528379, -0.150612, 0.124027, -0.686966, 0.14892],
           [0.417426, 1, 0.797583],
           [0.608534, -0.0702671, -0.0832799, -0.579725, 1.31851, 0.21352, -0.193512, 0.264349, 0.658664]),
}

# A typical full-frame DSLR's XYZ -> camera matrix (D65).
BASE = np.array([[0.4716, 0.0603, -0.0830], [-0.7798, 1.5474, 0.2480], [-0.1496, 0.1937, 0.6651]])


def krystek_uv(t):
    u = (0.860117757 + 1.54118254e-4 * t + 1.28641212e-7 * t * t) / (1 + 8.42420235e-4 * t + 7.08145163e-7 * t * t)
    v = (0.317398726 + 4.22806245e-5 * t + 4.20481691e-8 * t * t) / (1 - 2.89741816e-5 * t + 1.61456053e-7 * t * t)
    return u, v


def white_xy(t):
    if t <= 4000:
        u, v = krystek_uv(t)
        d = 2 * u - 8 * v + 4
        return 3 * u / d, 2 * v / d
    if t <= 7000:
        x = -4.6070e9 / t ** 3 + 2.9678e6 / t ** 2 + 0.09911e3 / t + 0.244063
    else:
        x = -2.0064e9 / t ** 3 + 1.9018e6 / t ** 2 + 0.24748e3 / t + 0.237040
    return x, -3 * x * x + 2.87 * x - 0.275


def adapt_to_d50(xyz_w):
    src = BRADFORD @ xyz_w
    dst = BRADFORD @ D50
    return np.linalg.inv(BRADFORD) @ np.diag(dst / src) @ BRADFORD


def calibration(t, cm, root):
    x, y = white_xy(t)
    xyz = np.array([x / y, 1.0, (1 - x - y) / y])
    cam = cm @ xyz
    m = cam.max()
    color_matrix = cm / m
    neutral = cam / m
    lin = adapt_to_d50(xyz) @ np.linalg.inv(color_matrix) @ np.diag(neutral)
    # Keep every row of lin + root summing to the D50 white.
    lin = lin - (root.sum(axis=1) / 3.0)[:, None]
    return lin, root, neutral, color_matrix


def camera_matrix(index):
    rng = np.random.default_rng(1000 + index)
    return BASE * (1.0 + rng.uniform(-0.08, 0.08, size=(3, 3)))


def root_pattern(index):
    rng = np.random.default_rng(5000 + index)
    r = rng.uniform(-0.03, 0.03, size=(3, 3))
    return r - r.mean(axis=1)[:, None]   # rows summing to zero


def f32(v):
    s = repr(float(np.float32(v)))
    return s if ('.' in s or 'e' in s or 'n' in s) else s + '.0'


def arr(vals):
    return '{' + ', '.join(f32(v) + 'f' for v in np.asarray(vals).ravel()) + '}'


def cals_for(index, maker, model):
    out = []
    if model == "EOS 5D":
        c0 = np.array(EOS5D[2000][3]).reshape(3, 3)
        c1 = np.array(EOS5D[6500][3]).reshape(3, 3)
        r0 = np.array(EOS5D[2000][1]).reshape(3, 3)
        r1 = np.array(EOS5D[6500][1]).reshape(3, 3)
        for t in TEMPS:
            if t in EOS5D:
                lin, root, neutral, cm = (np.array(a) for a in EOS5D[t])
                out.append((t, lin, root, neutral, cm))
                continue
            w = min(max((1 / t - 1 / 6500) / (1 / 2000 - 1 / 6500), 0.0), 1.0)
            cm = c1 + (c0 - c1) * w
            root = r1 + (r0 - r1) * w
            lin, root, neutral, cm = calibration(t, cm, root)
            out.append((t, lin, root, neutral, cm))
        return out
    cm = camera_matrix(index)
    root = root_pattern(index)
    for t in TEMPS:
        lin, root2, neutral, cmt = calibration(t, cm, root)
        out.append((t, lin, root2, neutral, cmt))
    return out


def main():
    w = sys.stdout.write
    w("// Generated by tools/camspec/camspec_gen.py; do not edit.\n")
    w("// Synthesised calibrations (see the generator); the Canon EOS 5D's 2000 K and 6500 K entries are measured.\n")
    w('#include "develop/camspec.h"\n\nnamespace camspec {\nnamespace {\n\n')
    for i, (maker, model, aliases) in enumerate(CAMERAS):
        w(f"constexpr const char* ALIASES_{i}[] = {{" + ", ".join('"%s"' % a for a in aliases) + "};\n")
        w(f"constexpr Calibration CALS_{i}[15] = {{\n")
        for (t, lin, root, neutral, cm) in cals_for(i, maker, model):
            w(f"    {{{f32(t)}f, {arr(lin)}, {arr(root)}, {arr(neutral)}, {arr(cm)}}},\n")
        w("};\n")
    w("\n}  // namespace\n\nconst std::array<Camera, 47> CAMERAS = {{\n")
    for i, (maker, model, aliases) in enumerate(CAMERAS):
        w(f'    {{"{maker}", "{model}", ALIASES_{i}, CALS_{i}}},\n')
    w("}};\n\n}  // namespace camspec\n")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Rewrites the Lensfun database (Debian's liblensfun-data-v1 XML files) into the program's line format, one gzip
member named "lensfun.txt", and writes it as a C++ byte array.

    lensfun_gen.py XML_DIR OUT.cpp

Lines: S|identity, M|mount|compatible;mounts, C|maker|model|variant|mount|crop,
L|maker|model|mounts|crop|aspect|type, D|focal|model|values..., T|focal|model|values..., V|focal|aperture|distance|k1|k2|k3.
The identity is the SHA-1 of the XML files read, in name order. The same input always gives the same bytes.
"""
import gzip
import hashlib
import io
import os
import sys
import xml.etree.ElementTree as ET


def clean(s):
    # No field may hold the separator or a line break.
    return ' '.join((s or '').replace('|', '/').split())


def plain(el, tag):
    for c in el.findall(tag):
        if 'lang' not in c.attrib:
            return clean(c.text)
    return ''


def english(el, tag):
    for c in el.findall(tag):
        if c.attrib.get('lang') == 'en':
            return clean(c.text)
    return ''


def aspect(text):
    t = (text or '').strip()
    if not t:
        return '1.5000'
    try:
        if ':' in t:
            a, b = t.split(':')
            v = float(a) / float(b)
        else:
            v = float(t)
    except ValueError:
        return '1.5000'
    return '%.4f' % max(v, 1.0 / v if v > 0 else 1.0)


def main():
    src, out_cpp = sys.argv[1], sys.argv[2]
    names = sorted(n for n in os.listdir(src) if n.endswith('.xml'))
    sha = hashlib.sha1()
    lines = []
    for n in names:
        data = open(os.path.join(src, n), 'rb').read()
        sha.update(data)
        root = ET.fromstring(data)
        for m in root.findall('mount'):
            lines.append('M|%s|%s' % (plain(m, 'name'), ';'.join(clean(c.text) for c in m.findall('compat'))))
        for c in root.findall('camera'):
            variant = english(c, 'model') or plain(c, 'variant')
            lines.append('C|%s|%s|%s|%s|%s' % (plain(c, 'maker'), plain(c, 'model'), variant, plain(c, 'mount'),
                                               clean(c.findtext('cropfactor', '1'))))
        for l in root.findall('lens'):
            mounts = ';'.join(clean(m.text) for m in l.findall('mount'))
            lines.append('L|%s|%s|%s|%s|%s|%s' % (plain(l, 'maker'), plain(l, 'model'), mounts,
                                                  clean(l.findtext('cropfactor', '1')), aspect(l.findtext('aspect-ratio')),
                                                  clean(l.findtext('type', 'rectilinear'))))
            for cal in l.findall('calibration'):
                for d in cal.findall('distortion'):
                    a = d.attrib
                    model = a.get('model', '')
                    keys = {'ptlens': ['a', 'b', 'c'], 'poly3': ['k1'], 'poly5': ['k1', 'k2']}.get(model)
                    if keys is None:
                        continue
                    lines.append('D|%s|%s|%s' % (a.get('focal', '0'), model, '|'.join(a.get(k, '0') for k in keys)))
                for t in cal.findall('tca'):
                    a = t.attrib
                    model = a.get('model', '')
                    if model == 'linear':
                        vals = [a.get('kr', '1'), a.get('kb', '1')]
                    elif model == 'poly3':
                        vals = [a.get('vr', '1'), a.get('vb', '1'), a.get('cr', '0'), a.get('cb', '0'), a.get('br', '0'),
                                a.get('bb', '0')]
                    else:
                        continue
                    lines.append('T|%s|%s|%s' % (a.get('focal', '0'), model, '|'.join(vals)))
                for v in cal.findall('vignetting'):
                    a = v.attrib
                    if a.get('model', 'pa') != 'pa':
                        continue
                    lines.append('V|%s|%s|%s|%s|%s|%s' % (a.get('focal', '0'), a.get('aperture', '0'),
                                                          a.get('distance', '1000'), a.get('k1', '0'), a.get('k2', '0'),
                                                          a.get('k3', '0')))
    text = 'S|%s\n' % sha.hexdigest() + ''.join(l + '\n' for l in lines)
    buf = io.BytesIO()
    with gzip.GzipFile(filename='lensfun.txt', mode='wb', fileobj=buf, mtime=0, compresslevel=9) as g:
        g.write(text.encode('utf-8'))
    blob = buf.getvalue()
    with open(out_cpp, 'w') as f:
        f.write('// Generated at build time by tools/lensfun/lensfun_gen.py from the Lensfun database (CC BY-SA 3.0).\n')
        f.write('#include <cstddef>\n#include <cstdint>\n\n')
        f.write('extern const uint8_t LENSFUN_GZ[];\nextern const size_t LENSFUN_GZ_SIZE;\n')
        f.write('const size_t LENSFUN_GZ_SIZE = %d;\nconst uint8_t LENSFUN_GZ[] = {\n' % len(blob))
        for i in range(0, len(blob), 24):
            f.write('  ' + ','.join(str(b) for b in blob[i:i + 24]) + ',\n')
        f.write('};\n')


if __name__ == '__main__':
    main()

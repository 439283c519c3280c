// Prints the layers of a layered file as another reader (the npm package ag-psd) sees them, as JSON: one entry
// per layer, bottom first, a group after its children, with the 8-bit sums of its pixels and mask.
'use strict';
const fs = require('fs');
const { readPsd, initializeCanvas } = require('ag-psd');

// No canvas under Node: plain pixel buffers are all the comparison needs.
initializeCanvas(
  () => {
    throw new Error('no canvas');
  },
  (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }),
);
const psd = readPsd(fs.readFileSync(process.argv[2]), { useImageData: true, skipThumbnail: true });

function sums(image) {
  const s = [0, 0, 0, 0];
  if (!image) return s;
  for (let i = 0; i < image.data.length; i += 4) for (let c = 0; c < 4; ++c) s[c] += image.data[i + c];
  return s;
}

const out = [];
function walk(children, depth) {
  for (const l of children || []) {
    if (l.children) walk(l.children, depth + 1);
    const e = {
      name: l.name,
      depth,
      group: !!l.children,
      opened: l.opened === undefined ? null : !!l.opened,
      blend: l.blendMode,
      opacity: l.opacity,
      hidden: !!l.hidden,
      clipping: !!l.clipping,
      rect: [l.top || 0, l.left || 0, l.bottom || 0, l.right || 0],
      sums: sums(l.imageData),
    };
    if (l.mask) {
      e.mask = {
        rect: [l.mask.top || 0, l.mask.left || 0, l.mask.bottom || 0, l.mask.right || 0],
        disabled: !!l.mask.disabled,
        sum: sums(l.mask.imageData)[0],
      };
    }
    out.push(e);
  }
}
walk(psd.children, 0);
process.stdout.write(JSON.stringify({ width: psd.width, height: psd.height, bits: psd.bitsPerChannel, layers: out }));

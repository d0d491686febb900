// What the page draws, read back pixel by pixel: a screenshot of part of the page, decoded in a
// blank page of the same browser.
export async function pixels(page, clip) {
  const png = await page.screenshot({ clip });
  const blank = await page.context().newPage();
  try {
    const { width, data } = await blank.evaluate(async (b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const bmp = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
      const canvas = new OffscreenCanvas(bmp.width, bmp.height);
      const g = canvas.getContext('2d');
      g.drawImage(bmp, 0, 0);
      return { width: bmp.width, data: [...g.getImageData(0, 0, bmp.width, bmp.height).data] };
    }, png.toString('base64'));
    // The colour at x, y of the clip as [r, g, b].
    return (x, y) => data.slice((y * width + x) * 4, (y * width + x) * 4 + 3);
  } finally {
    await blank.close();
  }
}

// The contrast ratio of two colours given as [r, g, b].
export function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c.map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// A picture of a book's chapter as the reading engine shows it on a phone's screen: epub.js
// in headless Chromium, one page WIDTH x HEIGHT pixels, saved as PNG. For the README.
//   node picture.mjs BOOK.epub HREF OUT.png [WIDTH] [HEIGHT]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchBrowser } from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [book, href, out] = process.argv.slice(2, 5);
const width = Number(process.argv[5] || 360);
const height = Number(process.argv[6] || 640);
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  await page.setContent('<!DOCTYPE html><html><body style="margin:0;background:#fff">' +
                        '<div id="viewer"></div></body></html>');
  await page.addScriptTag({ path: path.join(here, 'node_modules/jszip/dist/jszip.min.js') });
  await page.addScriptTag({ path: path.join(here, 'node_modules/epubjs/dist/epub.min.js') });
  await page.evaluate(async (base64, href, width, height) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const book = ePub(bytes.buffer);
    await book.ready;
    const rendition = book.renderTo('viewer', { width, height });
    rendition.themes.default({ body: { 'font-family': 'serif', 'text-align': 'justify', padding: '0 12px' } });
    await rendition.display(href);
  }, fs.readFileSync(book).toString('base64'), href, width, height);
  await new Promise((resolve) => setTimeout(resolve, 500));
  await page.screenshot({ path: out });
} finally {
  await browser.close();
}

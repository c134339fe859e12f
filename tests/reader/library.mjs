// A picture of a reader's library page: each book's cover as the reading engine shows it
// (epub.js in headless Chromium), with its title and author under it. For the README.
//   node library.mjs OUT.png BOOK.epub...
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchBrowser } from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [out, ...books] = process.argv.slice(2);
const width = 200;
const height = 320;
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.setViewport({ width: books.length * (width + 40) + 40, height: height + 110 });
  await page.setContent('<!DOCTYPE html><html><body style="margin:0;padding:20px;background:#f4f1ea;' +
                        'font-family:sans-serif;display:flex;gap:40px"></body></html>');
  await page.addScriptTag({ path: path.join(here, 'node_modules/jszip/dist/jszip.min.js') });
  await page.addScriptTag({ path: path.join(here, 'node_modules/epubjs/dist/epub.min.js') });
  for (const [k, file] of books.entries()) {
    await page.evaluate(async (base64, k, width, height) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const book = ePub(bytes.buffer);
      await book.ready;
      const shelf = document.createElement('div');
      shelf.innerHTML = `<div id="cover-${k}" style="width:${width}px;height:${height}px;` +
                        'box-shadow:0 2px 8px #0004;background:#fff"></div>' +
                        `<div style="width:${width}px;margin-top:10px;font-size:14px"></div>`;
      document.body.appendChild(shelf);
      const meta = book.packaging.metadata;
      shelf.lastChild.textContent = `${meta.title} \u2014 ${meta.creator}`;
      const rendition = book.renderTo(`cover-${k}`, { width, height });
      rendition.themes.default({ img: { 'max-width': '100%', 'max-height': '100%' }, body: { margin: '0' } });
      await rendition.display(book.spine.get(0).href);
    }, fs.readFileSync(file).toString('base64'), k, width, height);
  }
  await new Promise((resolve) => setTimeout(resolve, 800));
  await page.screenshot({ path: out });
} finally {
  await browser.close();
}

// Opens a book in epub.js inside headless Chromium, as a reading app shows it: the table of
// contents, then every item of the reading order rendered in turn. Prints one JSON object:
//   {"toc": [{"label", "href"}], "chapters": [{"href", "text"}], "links": [...], "errors": [...]}
// where "text" is what the reader sees of a chapter (innerText) and "errors" every console
// error and page error on the way. Given a WIDTH, the book is shown that many pixels wide (a
// phone's screen), and each chapter also tells how many lines its paragraphs take ("lines")
// and how many of them, a paragraph's last aside, end before two thirds of its width
// ("early"): what a reader sees of lines broken in mid-sentence. Every link to a place in the
// book is clicked as a reader would, and "links" tells of each where it landed: {"from",
// "href", "landed" (the document shown), "found" (whether the id it names is in it)}. Each
// chapter tells how many pictures it shows ("images") and how many of them were drawn.
//   node read.mjs BOOK.epub [WIDTH]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { endBrowser, launchBrowser, stallGuard } from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const book = process.argv[2];
const width = Number(process.argv[3] || 0);
const browser = await launchBrowser();
const guard = stallGuard(browser);
try {
  const page = await browser.newPage();
  await page.exposeFunction('progress', (what) => guard.step(what));
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.setContent('<!DOCTYPE html><html><body><div id="viewer"></div></body></html>');
  await page.addScriptTag({ path: path.join(here, 'node_modules/jszip/dist/jszip.min.js') });
  await page.addScriptTag({ path: path.join(here, 'node_modules/epubjs/dist/epub.min.js') });
  const result = await page.evaluate(async (base64, width) => {
    // The lines of each paragraph as drawn: the boxes of its text, grouped by where they stand.
    const measure = (doc) => {
      let lines = 0;
      let early = 0;
      for (const p of doc.querySelectorAll('p')) {
        const range = doc.createRange();
        range.selectNodeContents(p);
        const box = p.getBoundingClientRect();
        const ends = new Map();
        for (const r of range.getClientRects()) {
          if (r.width === 0) continue;
          const top = Math.round(r.top);
          ends.set(top, Math.max(ends.get(top) ?? 0, r.right));
        }
        const rows = [...ends.entries()].sort((a, b) => a[0] - b[0]);
        lines += rows.length;
        for (const [, right] of rows.slice(0, -1))
          if (right - box.left < box.width * 2 / 3) early += 1;
      }
      return { lines, early };
    };
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    await progress('opening the book');
    const book = ePub(bytes.buffer);
    await book.ready;
    const navigation = await book.loaded.navigation;
    const toc = navigation.toc.map((t) => ({ label: t.label.trim(), href: t.href }));
    const rendition = book.renderTo('viewer', { width: width || 600, height: 800, flow: 'scrolled-doc' });
    const chapters = [];
    for (const item of book.spine.spineItems) {
      await progress('showing ' + item.href);
      await rendition.display(item.href);
      const contents = rendition.getContents()[0];
      const chapter = { href: item.href, text: contents ? contents.document.body.innerText : null };
      // Its pictures, once they have loaded (or failed to): how many, and how many were drawn.
      if (contents) {
        const pictures = [...contents.document.querySelectorAll('img')];
        await Promise.race([
          Promise.all(pictures.map((img) => img.complete ? null
            : new Promise((done) => { img.onload = done; img.onerror = done; }))),
          new Promise((done) => setTimeout(done, 5000)),
        ]);
        chapter.images = pictures.length;
        chapter.drawn = pictures.filter((img) => img.complete && img.naturalWidth > 0).length;
      }
      if (width && contents) Object.assign(chapter, measure(contents.document));
      chapters.push(chapter);
    }
    const inBook = (doc) => [...doc.querySelectorAll('a[href]')]
      .filter((a) => !/^(https?|mailto):/.test(a.getAttribute('href')));
    const links = [];
    // The chapters' links: the contents' own are the table of contents, checked apart.
    for (const item of book.spine.spineItems.filter((i) => i.href !== 'nav.xhtml')) {
      await rendition.display(item.href);
      const count = rendition.getContents()[0] ? inBook(rendition.getContents()[0].document).length : 0;
      for (let k = 0; k < Math.min(count, 20); k++) {
        await progress(`following link ${k + 1} of ${item.href}`);
        await rendition.display(item.href);
        const href = inBook(rendition.getContents()[0].document)[k].getAttribute('href');
        // Followed as a reading app follows it: resolved against the document it is in.
        const url = new URL(href, 'https://book.invalid/' + item.href);
        const target = url.pathname.slice(1) + url.hash;
        let landed = null;
        try {
          await rendition.display(target);
          const location = rendition.currentLocation();
          landed = location && location.start ? location.start.href : null;
        } catch (e) {
          landed = null;
        }
        const shown = rendition.getContents()[0];
        const id = decodeURIComponent(url.hash.slice(1));
        links.push({
          from: item.href,
          href,
          landed,
          found: !!(landed && decodeURIComponent(landed) === decodeURIComponent(url.pathname.slice(1)) && shown
                    && (id ? shown.document.getElementById(id) : shown.document.body)),
        });
      }
    }
    return { toc, chapters, links };
  }, fs.readFileSync(book).toString('base64'), width);
  process.stdout.write(JSON.stringify({ ...result, errors }) + '\n');
} finally {
  guard.step('closing the browser');
  await browser.close().catch(() => endBrowser(browser));
  guard.stop();
}

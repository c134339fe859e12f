// The reading engine's browser: Debian's Chromium (or CHROMIUM), headless, with nothing that
// reaches the network or phones home; without its sandbox only as root, where it will not
// start with one (CI runs as root).
import puppeteer from 'puppeteer-core';

export function launchBrowser() {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage'];
  if (process.getuid?.() === 0) args.unshift('--no-sandbox');
  return puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args });
}

// Ends the browser and every process it started, its renderers too, at once: it runs in a
// process group of its own, which puppeteer made for it.
export function endBrowser(browser) {
  const child = browser.process();
  if (!child || !child.pid) return;
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {
    child.kill('SIGKILL');
  }
}

// A check made of steps, each told to step(what) as it begins: one that makes no progress
// for READER_STALL_SECONDS (120 s: a busy machine's slowest step, many times over) ends the
// browser and the check, and says at which step. However long the book, no step waits longer.
export function stallGuard(browser) {
  const seconds = Number(process.env.READER_STALL_SECONDS || 120);
  let at = 'starting';
  let timer = null;
  const arm = () => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      endBrowser(browser);
      process.stderr.write(`reading engine: no progress for ${seconds} s at ${at}: the browser was ended\n`);
      process.exit(3);
    }, seconds * 1000);
  };
  arm();
  return {
    step(what) {
      at = what;
      if (process.env.READER_PROGRESS) process.stderr.write(`progress: ${what}\n`);  // for a caller's own wait
      arm();
    },
    stop() { clearTimeout(timer); },
  };
}

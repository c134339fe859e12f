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

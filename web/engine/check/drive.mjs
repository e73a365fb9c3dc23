// Headless Chromium on the engine's bare page, files given to it as the
// user gives them (a file input: disk-backed Files, not copies).
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import {serve} from './serve.mjs';

export async function openEngine(siteDir, scratch) {
  const here = path.dirname(new URL(import.meta.url).pathname);
  const server = await serve({'/site/': siteDir, '/check/': here, '/samples/': scratch});
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: 'new',
    protocolTimeout: 900000,
    dumpio: !!process.env.ENGINE_DUMPIO,
    args: ['--no-sandbox', '--headless=new'],
  });
  const page = await browser.newPage();
  const foreign = [];
  page.on('request', (r) => {
    const u = r.url();
    if (!u.startsWith(origin) && !u.startsWith('blob:') && !u.startsWith('data:')) foreign.push(u);
  });
  page.on('console', (m) => { if (m.type() === 'error') console.log('page:', m.text()); });
  await page.goto(`${origin}/check/index.html`);
  await page.waitForFunction('window.ready === true');
  await page.evaluate(async () => { window.engine = await window.client.startEngine(); });
  // The files at `paths` as the page's window.picked (File[]).
  const give = async (paths) => {
    const input = await page.$('#pick');
    await input.uploadFile(...paths);
    await page.evaluate(() => { window.picked = [...document.getElementById('pick').files]; });
  };
  const close = async () => {
    await browser.close();
    server.close();
  };
  return {page, origin, foreign, give, close};
}

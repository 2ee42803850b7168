// Headless Chromium (Debian's) for the browser tests, driven through
// puppeteer-core: the test writes one command a line on standard input and
// reads one answer a line, "ok <JSON>" or "error <text>".
//
//   open <url>                 the page; its HTTP status
//   header <name>              the header of that name of the page last opened (null when it had none)
//   violations                 what the browser refused under the pages' Content-Security-Policy, and the
//                              console's errors that name the policy, since the browser started
//   wait <expression>          until the expression, evaluated in the page, is truthy (20 s at most); its value
//   eval <expression>          the expression's value in the page
//   click <selector>           a click on the element, as a person clicks
//   fill <selector> <text>     the text typed into the field, replacing what was there
//   screenshot <path>          the whole page as a PNG; then the file, decoded by the browser: its size and
//                              how many colours and non-white pixels it holds
//
// The first answer comes unasked: the browser's version once it runs.
// The browser starts with a user data folder of its own, which goes with it;
// a host name that is not this machine's, quarnsim-rebound.test, resolves to
// 127.0.0.1, as a name an attacker rebound would.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');
const puppeteer = require('puppeteer-core');

const chromium = process.env.QUARN_CHROMIUM || '/usr/bin/chromium';
const boundMilliseconds = 20000;

async function main() {
  const userData = fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: userData,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--host-resolver-rules=MAP quarnsim-rebound.test 127.0.0.1'],
  });
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 900 });
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  const violations = [];
  await page.exposeFunction('quarnReportViolation', (text) => violations.push(text));
  await page.evaluateOnNewDocument(() => {
    document.addEventListener('securitypolicyviolation', (event) =>
      window.quarnReportViolation(event.effectiveDirective + ' ' + (event.blockedURI || '')));
  });
  page.on('console', (message) => {
    if (message.type() === 'error' && /Content Security Policy/i.test(message.text())) violations.push(message.text());
  });
  let lastResponse = null;

  const commands = {
    async open(url) {
      const response = await page.goto(url, { waitUntil: 'load', timeout: boundMilliseconds });
      lastResponse = response;
      return response ? response.status() : 0;
    },
    async header(name) {
      if (!lastResponse) throw new Error('no page opened');
      const value = lastResponse.headers()[name.toLowerCase()];
      return value === undefined ? null : value;
    },
    async violations() {
      return violations;
    },
    async wait(expression) {
      const handle = await page.waitForFunction(expression, { timeout: boundMilliseconds, polling: 20 });
      return handle.jsonValue();
    },
    async eval(expression) {
      if (problems.length) throw new Error('the page failed: ' + problems.join('; '));
      return page.evaluate(expression);
    },
    async click(selector) {
      await page.click(selector);
      return true;
    },
    async fill(argument) {
      const space = argument.indexOf(' ');
      const selector = argument.slice(0, space), text = argument.slice(space + 1);
      await page.click(selector, { clickCount: 3 });
      await page.type(selector, text);
      return true;
    },
    async screenshot(file) {
      await page.screenshot({ path: file, fullPage: true });
      const picture = 'data:image/png;base64,' + fs.readFileSync(file).toString('base64');
      const check = await browser.newPage();
      try {
        return await check.evaluate(async (source) => {
          const image = new Image();
          image.src = source;
          await image.decode();
          const canvas = document.createElement('canvas');
          canvas.width = image.width;
          canvas.height = image.height;
          const context = canvas.getContext('2d');
          context.drawImage(image, 0, 0);
          const pixels = context.getImageData(0, 0, image.width, image.height).data;
          const colours = new Set();
          let notWhite = 0;
          for (let at = 0; at < pixels.length; at += 4) {
            colours.add((pixels[at] << 16) | (pixels[at + 1] << 8) | pixels[at + 2]);
            if (pixels[at] < 240 || pixels[at + 1] < 240 || pixels[at + 2] < 240) ++notWhite;
          }
          return { width: image.width, height: image.height, colours: colours.size,
            notWhiteShare: notWhite / (pixels.length / 4) };
        }, picture);
      } finally {
        await check.close();
      }
    },
  };

  // The first line says that a browser runs, and which.
  process.stdout.write('ok ' + JSON.stringify(await browser.version()) + '\n');
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    const space = line.indexOf(' ');
    const name = space < 0 ? line : line.slice(0, space);
    const argument = space < 0 ? '' : line.slice(space + 1);
    try {
      if (!commands[name]) throw new Error('no command ' + name);
      const value = await commands[name](argument);
      process.stdout.write('ok ' + JSON.stringify(value === undefined ? null : value) + '\n');
    } catch (error) {
      process.stdout.write('error ' + String(error.message).replace(/\s+/g, ' ') + '\n');
    }
  }
  await browser.close();
  fs.rmSync(userData, { recursive: true, force: true });
}

main().catch((error) => {
  process.stdout.write('error the browser did not start: ' + String(error.message).replace(/\s+/g, ' ') + '\n');
  process.exit(1);
});

// quarnsim serve with one page open in headless Chromium (Debian's, through
// puppeteer-core), on a shared card of the benchmark's own:
//   - the server's CPU share over 10 s (from /proc/<pid>/stat), with the
//     frames per second the page received meanwhile; goal below 2 % of a core;
//   - the time from the start of `quarnsim set` to the change shown on the
//     page, ten times; goal below 200 ms.
//   node bench/web_panel_bench.js [build/bin] [seconds]
'use strict';
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const binDirectory = process.argv[2] || 'build/bin';
const seconds = Number(process.argv[3] || 10);
const quarnsim = path.join(binDirectory, 'quarnsim');
const card = 'bench-web-' + process.pid;
const environment = Object.assign({}, process.env, { QUARNSIM: 'device shared ' + card, LC_ALL: 'C' });
const clockTicks = Number(execFileSync('getconf', ['CLK_TCK']).toString());

function cpuSeconds(pid) {
  const fields = fs.readFileSync('/proc/' + pid + '/stat', 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / clockTicks;  // utime and stime
}

function served() {
  return new Promise((resolve, reject) => {
    const server = spawn(quarnsim, ['serve'], { env: environment });
    let output = '';
    server.stdout.on('data', (chunk) => {
      output += chunk;
      const found = /Open (http:\/\/\S+)\n/.exec(output);
      if (found) resolve({ server, address: found[1] });
    });
    server.on('exit', () => reject(new Error('quarnsim serve ended: ' + output)));
  });
}

function setSignal(words) {
  return new Promise((resolve) => spawn(quarnsim, ['set'].concat(words), { env: environment }).on('exit', resolve));
}

async function main() {
  const { server, address } = await served();
  const userData = fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-bench-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.QUARN_CHROMIUM || '/usr/bin/chromium', headless: true, userDataDir: userData,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1400, height: 900 });
    await page.goto(address);
    await page.waitForFunction('window.quarnsimPanel && quarnsimPanel.frames > 20', { timeout: 20000 });

    const framesBefore = await page.evaluate('quarnsimPanel.frames');
    const cpuBefore = cpuSeconds(server.pid), wallBefore = process.hrtime.bigint();
    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
    const cpu = cpuSeconds(server.pid) - cpuBefore;
    const wall = Number(process.hrtime.bigint() - wallBefore) / 1e9;
    const frames = (await page.evaluate('quarnsimPanel.frames')) - framesBefore;
    const share = cpu / wall;
    console.log('quarnsim serve with one page open, over ' + wall.toFixed(1) + ' s: ' + (frames / wall).toFixed(1) +
      ' frames a second, CPU ' + (share * 100).toFixed(2) + ' % of a core (goal below 2 %: ' +
      (share < 0.02 ? 'met' : 'NOT met') + ')');

    const delays = [];
    for (let run = 0; run < 10; ++run) {
      const volts = (1 + run * 0.125).toFixed(3);
      const shown = 'constant ' + Number(volts) + ' V';
      const started = Date.now();
      await setSignal(['analog', '4', 'constant', volts]);
      await page.waitForFunction((text) => quarnsimPanel.status.card.inputs[4].signal === text,
        { timeout: 20000, polling: 5 }, shown);
      delays.push((await page.evaluate('quarnsimPanel.statusShownAt')) - started);
    }
    delays.sort((a, b) => a - b);
    console.log('from the start of quarnsim set to the change on the page, 10 times: median ' +
      delays[4] + ' ms, longest ' + delays[9] + ' ms (goal below 200 ms: ' + (delays[9] < 200 ? 'met' : 'NOT met') + ')');
  } finally {
    await browser.close();
    fs.rmSync(userData, { recursive: true, force: true });
    server.kill('SIGTERM');
    fs.rmSync('/dev/shm/quarnsim-' + os.userInfo().uid + '-' + card, { force: true });
  }
}

main().catch((error) => { console.error(error); process.exit(1); });

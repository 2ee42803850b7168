// The front panel's page: the card's state, its inputs on a scope, a
// spectrum, and its controls. Its data come as frames on an event stream
// (/events), twenty a second; its actions go as POSTs with the token in a
// header. window.quarnsimPanel holds what it shows, for tests and for a
// person's console.
'use strict';
(function () {
  const query = new URLSearchParams(location.search);
  const token = query.get('token') || '';
  const spectrumLength = 1024;
  const colors = ['#1f77b4', '#d62728', '#2ca02c', '#9467bd', '#ff7f0e', '#17becf', '#8c564b', '#e377c2',
    '#7f7f7f', '#bcbd22', '#3b5bdb', '#c2255c', '#2b8a3e', '#5f3dc4', '#e8590c', '#0b7285'];

  const view = { card: query.has('card') ? Number(query.get('card')) : null, window: 1, spectrumInput: 0, volts: '10' };
  const panel = window.quarnsimPanel = {
    status: null,     // the card's state as last received
    statusShownAt: 0, // when it was shown (Date.now())
    frames: 0,        // frames received
    scopePlots: [],   // uPlot of each analog input: data [seconds before now, volts]
    countersPlot: null,
    ttlPlot: null,
    spectrumPlot: null, // data [Hz, volts]
    spectrum: null,   // {input, rate, magnitudes} as last received
    recording: null,  // {name, type, blob}: the file of the last recording saved
  };
  const traces = new Map();  // "analog:0" -> {step, first, values}
  let drawPending = false;
  // The card's inputs, counters, pins and outputs as the server counts them
  // (its first state with a card): the plots and controls are made for them.
  let counts = null;

  const $ = (id) => document.getElementById(id);
  const element = (tag, properties, children) => {
    const made = Object.assign(document.createElement(tag), properties || {});
    for (const child of children || []) made.append(child);
    return made;
  };

  // ---- Plots ----

  function secondsText(seconds) {
    const size = Math.abs(seconds);
    if (size === 0) return '0';
    if (size < 1) return +(seconds * 1000).toFixed(3) + ' ms';
    return +seconds.toFixed(3) + ' s';
  }

  const timeAxis = { values: (u, splits) => splits.map(secondsText) };

  // A vertical axis as wide as its widest label, so that none is cut at the
  // plot's left edge ("0.00001 V", a TTL word of five digits, a fitted scale).
  const measure = document.createElement('canvas').getContext('2d');
  function labelsWidth(u, values, axisIndex, cycle) {
    const axis = u.axes[axisIndex];
    // uPlot sizes the axes again when one changes size: the second answer stands.
    if (cycle > 1) return axis._size;
    let widest = 0;
    measure.font = axis.font[0];
    for (const value of values || []) widest = Math.max(widest, measure.measureText(String(value)).width);
    return Math.ceil(axis.ticks.size + axis.gap + widest / devicePixelRatio) + 2;
  }

  // A TTL word is a whole number: ticks only there.
  const wholeIncrements = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000];

  function plotWidth(container) { return Math.max(200, container.clientWidth); }

  function voltRange(u, min, max) {
    if (view.volts === '10') return [-10, 10];
    if (min === null || max === null) return [-1, 1];
    const span = Math.max(max - min, 0.01);
    return [min - span * 0.1, max + span * 0.1];
  }

  // Every 5 V on the fixed scale; uPlot's own choice when each input fits its values.
  function voltSplits(u, axis, min, max, increment) {
    if (view.volts === '10') return [-10, -5, 0, 5, 10];
    const splits = [];
    for (let value = Math.ceil(min / increment) * increment; value <= max; value += increment) splits.push(value);
    return splits;
  }

  // The spectrum's magnitudes from 10 uV to 10 V, a decade a line.
  const spectrumFloor = 1e-5;
  const decades = [1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1, 10];

  function makeScope() {
    const scope = $('scope');
    for (let input = 0; input < counts.inputs; ++input) {
      const title = element('p', { className: 'trace-title', id: 'trace-title-' + input });
      const holder = element('div');
      scope.append(element('div', { className: 'trace' }, [title, holder]));
      const plot = new uPlot({
        width: plotWidth(holder), height: 120, legend: { show: false },
        scales: { x: { time: false, range: () => [-view.window, 0] }, y: { range: voltRange } },
        axes: [timeAxis, { size: labelsWidth, splits: voltSplits, values: (u, splits) => splits.map((v) => +v.toPrecision(4) + ' V') }],
        series: [{}, { stroke: colors[input], width: 1, label: 'input ' + input }],
      }, [[], []], holder);
      panel.scopePlots.push(plot);
    }
    const countersHolder = $('counters-plot');
    panel.countersPlot = new uPlot({
      width: plotWidth(countersHolder), height: 160,
      scales: { x: { time: false, range: () => [-view.window, 0] }, y: { distr: 3 } },
      axes: [timeAxis, { size: labelsWidth }],
      series: [{ label: 'time' }].concat(Array.from({ length: counts.counters }, (unused, counter) => (
        { label: 'counter ' + counter, stroke: colors[counter + 4], width: 1 }))),
    }, Array.from({ length: counts.counters + 1 }, () => []), countersHolder);
    const ttlHolder = $('ttl-plot');
    panel.ttlPlot = new uPlot({
      width: plotWidth(ttlHolder), height: 160,
      scales: { x: { time: false, range: () => [-view.window, 0] } },
      axes: [timeAxis, { size: labelsWidth, incrs: wholeIncrements }],
      series: [{ label: 'time' }, { label: 'word', stroke: '#333', width: 1, paths: uPlot.paths.stepped({ align: 1 }) }],
    }, [[], []], ttlHolder);
    const spectrumHolder = $('spectrum-plot');
    panel.spectrumPlot = new uPlot({
      width: plotWidth(spectrumHolder), height: 260,
      scales: { x: { time: false }, y: { distr: 3, range: () => [spectrumFloor, 10] } },
      axes: [{ values: (u, splits) => splits.map((v) => v + ' Hz') },
        { size: labelsWidth, splits: () => decades, values: (u, splits) => splits.map((v) => v + ' V') }],
      series: [{ label: 'frequency' }, { label: 'magnitude', stroke: '#1f77b4', width: 1, fill: '#1f77b422' }],
    }, [[], []], spectrumHolder);
    addEventListener('resize', () => {
      for (const plot of panel.scopePlots.concat([panel.countersPlot, panel.ttlPlot, panel.spectrumPlot])) {
        plot.setSize({ width: plotWidth(plot.root.parentNode), height: plot.height });
      }
    });
  }

  // ---- Frames ----

  function takeTrace(trace) {
    const key = trace.kind + ':' + trace.channel;
    let kept = traces.get(key);
    if (!kept || trace.restart || kept.step !== trace.step || kept.first + kept.values.length !== trace.first) {
      kept = { step: trace.step, first: trace.first, values: [] };
      traces.set(key, kept);
    }
    for (const value of trace.values) kept.values.push(value);
    const keep = Math.ceil(view.window / kept.step) + 2;
    if (kept.values.length > keep) {
      const drop = kept.values.length - keep;
      kept.values.splice(0, drop);
      kept.first += drop;
    }
  }

  // The newest time of the traces: the right edge (0) of their plot. Each
  // plot ends at its own newest value: a measurement's values come as its
  // program reads them, later than the card's signals are sampled, and
  // would otherwise leave the other plots short of their edge.
  function newestTime(keys) {
    let newest = -Infinity;
    for (const key of keys) {
      const kept = traces.get(key);
      if (kept && kept.values.length > 0) newest = Math.max(newest, (kept.first + kept.values.length - 1) * kept.step);
    }
    return newest;
  }

  function seriesOf(key, end) {
    const kept = traces.get(key);
    if (!kept || !isFinite(end)) return [[], []];
    const times = new Array(kept.values.length);
    for (let at = 0; at < times.length; ++at) times[at] = (kept.first + at) * kept.step - end;
    return [times, kept.values.slice()];
  }

  function draw() {
    drawPending = false;
    if (!counts) return;
    for (let input = 0; input < counts.inputs; ++input) {
      const key = 'analog:' + input;
      panel.scopePlots[input].setData(seriesOf(key, newestTime([key])));
    }
    const counterKeys = Array.from({ length: counts.counters }, (unused, counter) => 'counter:' + counter);
    const countersEnd = newestTime(counterKeys);
    const counters = counterKeys.map((key) => seriesOf(key, countersEnd));
    panel.countersPlot.setData([counters[0][0]].concat(counters.map((series) => series[1])));
    panel.ttlPlot.setData(seriesOf('ttl:0', newestTime(['ttl:0'])));
  }

  function showSpectrum(spectrum) {
    panel.spectrum = spectrum;
    const step = spectrum.rate / spectrumLength;
    const hertz = spectrum.magnitudes.map((unused, position) => position * step);
    // A logarithmic axis shows the noise beside the peaks; it has no 0.
    const volts = spectrum.magnitudes.map((value) => Math.max(value, spectrumFloor));
    panel.spectrumPlot.setData([hertz, volts]);
    let peak = 1;
    for (let position = 2; position < volts.length; ++position) if (volts[position] > volts[peak]) peak = position;
    $('spectrum-note').textContent = 'latest ' + spectrumLength + ' values at ' + spectrum.rate + '/s, ' +
      +step.toPrecision(3) + ' Hz apart; peak ' + volts[peak].toPrecision(3) + ' V at ' + +hertz[peak].toFixed(2) + ' Hz';
  }

  function onFrame(frame) {
    panel.frames += 1;
    if (frame.status) showStatus(frame.status);
    for (const trace of frame.scope || []) takeTrace(trace);
    if (frame.spectrum) showSpectrum(frame.spectrum);
    if (!drawPending) {
      drawPending = true;
      requestAnimationFrame(draw);
    }
  }

  // ---- The card's state ----

  function showStatus(status) {
    panel.status = status;
    panel.statusShownAt = Date.now();
    $('area').textContent = status.area ? 'shared card ' + status.area : 'the default shared card';
    const tabs = $('cards');
    tabs.replaceChildren(...status.cards.map((card) => element('button', {
      textContent: 'Card ' + card.id + ' ' + card.serial,
      className: status.card && card.id === status.card.id ? 'chosen' : '',
      onclick: () => { view.card = card.id; connect(); },
    })));
    const card = status.card;
    if (!card) return;
    if (!counts) {
      counts = { inputs: card.inputs.length, counters: card.counters.length, pins: card.pins.length, outputs: card.outputs.length };
      makeChannelControls();
      makeScope();
    }
    view.card = card.id;
    $('card-title').textContent = 'Card ' + card.id + '  ' + card.serial + '  ' + card.name;
    const plugged = $('plugged');
    plugged.textContent = card.plugged ? 'plugged in' : 'removed';
    plugged.className = 'badge ' + (card.plugged ? 'good' : 'bad');
    $('trigger').textContent = 'trigger ' + card.trigger + ', noise ' + card.noise + ' V';
    showMeasurement(card.measurement);
    for (let input = 0; input < counts.inputs; ++input) {
      const signal = card.inputs[input];
      const title = $('trace-title-' + input);
      const streamed = card.measurement && card.measurement.analog.includes(input);
      title.replaceChildren(element('b', { textContent: String(input) }),
        ' ' + signal.signal + (signal.mode !== 0 ? ' (mode ' + signal.mode + ')' : '') +
        (streamed ? ', as ' + card.measurement.program + ' receives it' : ''));
      const row = $('input-row-' + input);
      row.querySelector('.signal').textContent = signal.signal;
      row.querySelector('.mode').textContent = 'mode ' + signal.mode;
      const field = row.querySelector('input');
      if (document.activeElement !== field && field.dataset.shown !== signal.setting) {
        field.value = field.dataset.shown = signal.setting;
      }
    }
    for (let pin = 0; pin < counts.pins; ++pin) {
      const lamp = $('pin-' + pin);
      lamp.className = card.pins[pin].high ? 'high' : 'low';
      lamp.disabled = card.pins[pin].fixed;
      lamp.title = 'pin ' + pin + ': ' + (card.pins[pin].high ? 'high' : 'low') + (card.pins[pin].fixed ? ', input only' : '');
    }
    for (let output = 0; output < counts.outputs; ++output) {
      $('output-now-' + output).textContent = card.outputs[output] + ' V';
    }
  }

  function showMeasurement(measurement) {
    const box = $('measurement');
    if (!measurement) {
      box.replaceChildren(element('p', { textContent: 'no measurement' }));
      return;
    }
    const kinds = [];
    // Each kind's channels as the server writes their ranges ("0-3, 8").
    const ranges = measurement.ranges;
    if (measurement.analog.length) kinds.push('analog ' + ranges.analog + ' at ' + measurement.analogRate + '/s');
    if (measurement.counters.length) kinds.push('counter ' + ranges.counters + ' at ' + measurement.counterRate + '/s');
    if (measurement.ttl.length) kinds.push('TTL ' + ranges.ttl);
    box.replaceChildren(
      element('p', {}, [element('span', { className: 'badge busy', textContent: 'busy' }),
        ' measuring: process ' + measurement.process + ' (' + measurement.program + ')']),
      element('p', { textContent: kinds.join(', ') }),
      element('p', { textContent: measurement.waitingForTrigger ? 'waiting for the trigger' :
        measurement.delivered + ' values delivered, ' + measurement.overruns + (measurement.overruns === 1 ? ' overrun' : ' overruns') }));
  }

  // ---- Controls ----

  function show(result, ok, text) {
    result.className = ok ? 'ok' : 'error';
    result.textContent = text;
  }

  async function act(action, fields, result) {
    if (view.card === null) return show(result, false, 'no card yet');
    const body = new URLSearchParams(Object.assign({ card: String(view.card) }, fields));
    try {
      const response = await fetch('/api/' + action, { method: 'POST', headers: { 'X-Quarnsim-Token': token }, body });
      const answer = await response.json().catch(() => ({ error: response.status + ' ' + response.statusText }));
      show(result, response.ok, response.ok ? answer.message : answer.error);
    } catch (failure) {
      show(result, false, 'no answer from quarnsim serve: ' + failure.message);
    }
  }

  // The record button: starts recording what the card's measurement
  // delivers; pressed again, stops and saves the file the server made.
  let recording = false, recordedCard = null;
  function showRecording(now) {
    recording = now;
    $('record-button').textContent = now ? 'Stop and save' : 'Record';
    $('record-format').disabled = now;
  }

  async function record() {
    const result = $('record-result');
    if (view.card === null) return show(result, false, 'no card yet');
    const stopping = recording;
    // A stop goes to the card recorded, whichever card the page shows now.
    if (!stopping) recordedCard = view.card;
    const body = new URLSearchParams({ card: String(recordedCard) });
    if (!stopping) body.set('format', $('record-format').value);
    try {
      const response = await fetch('/api/record/' + (stopping ? 'stop' : 'start'),
        { method: 'POST', headers: { 'X-Quarnsim-Token': token }, body });
      if (!stopping || !response.ok) {
        const answer = await response.json().catch(() => ({ error: response.status + ' ' + response.statusText }));
        show(result, response.ok, response.ok ? answer.message : answer.error);
        // A stop that timed out leaves the recording running; any other answer ends it.
        showRecording(stopping ? response.status === 503 : response.ok);
        return;
      }
      const blob = await response.blob();
      const named = /filename="([^"]+)"/.exec(response.headers.get('Content-Disposition') || '');
      const name = named ? named[1] : 'recording';
      panel.recording = { name, type: blob.type, blob };
      const link = element('a', { href: URL.createObjectURL(blob), download: name });
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 60000);
      showRecording(false);
      show(result, true, response.headers.get('X-Quarnsim-Recording') || 'saved ' + name);
    } catch (failure) {
      show(result, false, 'no answer from quarnsim serve: ' + failure.message);
    }
  }

  function makeControls() {
    for (const button of document.querySelectorAll('button[data-action]')) {
      button.onclick = () => act(button.dataset.action, {}, $('card-result'));
    }
    $('record-button').onclick = record;
    $('setting-form').onsubmit = (event) => {
      event.preventDefault();
      act('set', { setting: $('setting').value }, $('setting-result'));
    };
    $('window').onchange = (event) => { view.window = Number(event.target.value); connect(); };
    $('volts').onchange = (event) => {
      view.volts = event.target.value;
      for (const plot of panel.scopePlots) plot.redraw(true, true);
    };
    $('spectrum-input').onchange = (event) => { view.spectrumInput = Number(event.target.value); connect(); };
  }

  // The controls of each pin, output and input, as many as the card has.
  function makeChannelControls() {
    const pins = $('pins');
    for (let pin = 0; pin < counts.pins; ++pin) {
      pins.append(element('button', {
        id: 'pin-' + pin, textContent: String(pin), className: 'low',
        onclick: () => {
          const high = panel.status && panel.status.card && panel.status.card.pins[pin].high;
          act('pin', { pin: String(pin), state: high ? '0' : '1' }, $('pin-result'));
        },
      }));
    }
    const outputs = $('outputs');
    for (let output = 0; output < counts.outputs; ++output) {
      const field = element('input', { id: 'output-' + output, type: 'number', step: 'any', placeholder: 'volts' });
      outputs.append(element('form', {
        onsubmit: (event) => {
          event.preventDefault();
          act('output', { output: String(output), volts: field.value }, $('output-result'));
        },
      }, ['output ' + output + ' (', element('span', { id: 'output-now-' + output }), ') ', field,
        element('button', { id: 'output-set-' + output, textContent: 'Set' })]));
    }
    const inputs = $('inputs');
    for (let input = 0; input < counts.inputs; ++input) {
      const field = element('input', { id: 'signal-' + input });
      const form = element('form', {
        onsubmit: (event) => {
          event.preventDefault();
          act('set', { setting: 'analog ' + input + ' ' + field.value }, $('input-result'));
        },
      }, ['analog ' + input + ' ', field, element('button', { textContent: 'Set' })]);
      inputs.append(element('tr', { id: 'input-row-' + input }, [
        element('td', {}, [form]), element('td', { className: 'signal' }), element('td', { className: 'mode' })]));
    }
    const spectrumInput = $('spectrum-input');
    for (let input = 0; input < counts.inputs; ++input) spectrumInput.append(element('option', { value: input, textContent: String(input) }));
  }

  // ---- The event stream ----

  let source = null;
  function connect() {
    if (source) source.close();
    traces.clear();
    const fields = { token, window: String(view.window), spectrum: String(view.spectrumInput) };
    if (view.card !== null) fields.card = String(view.card);
    source = new EventSource('/events?' + new URLSearchParams(fields));
    const connection = $('connection');
    connection.textContent = 'connecting';
    connection.className = 'badge';
    source.onopen = () => { connection.textContent = 'live'; connection.className = 'badge good'; };
    source.onmessage = (event) => onFrame(JSON.parse(event.data));
    source.onerror = () => {
      // Closed: refused (too many pages, or quarnsim serve has ended); else it reconnects.
      const closed = source.readyState === EventSource.CLOSED;
      connection.textContent = closed ? 'no stream: reload the page' : 'reconnecting';
      connection.className = 'badge bad';
    };
  }

  makeControls();
  connect();
})();

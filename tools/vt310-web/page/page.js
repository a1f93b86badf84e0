// The page of vt310-web: the live reading pushed by the server, and the barograph drawn from
// the columns the server binned. It computes no axis and bins nothing: what the desktop
// barograph shows comes ready from the server, so both agree. The state it exposes as data
// attributes (body: state, sequence, mode; canvas: columns, span, draws, first) is what the
// browser tests read.
"use strict";
(function () {
  const T = window.TEXTS;
  const SPANS = ["3h", "24h", "7d", "28d", "1y"];
  const SPAN_SECONDS = { "3h": 3 * 3600, "24h": 86400, "7d": 7 * 86400, "28d": 28 * 86400, "1y": 365 * 86400 };
  // Pascals of a conventional millimetre and inch of mercury.
  const UNITS = {
    hPa: { factor: 1, decimals: 1 },
    mmHg: { factor: 100 / 133.322387415, decimals: 1 },
    inHg: { factor: 100 / 3386.38864, decimals: 2 },
  };
  const STALE_CYCLES = 3;
  const STREAM_FAILURES = 3;        // errors in a row before polling takes over
  const POLLS_BEFORE_STREAM = 30;   // polls before the push is tried again
  const SILENT_STREAM_MS = 10000;
  const CURVE_EVERY_MS = 60000;

  const $ = (id) => document.getElementById(id);
  const fill = (text, values) => text.replace(/\{(\w+)\}/g, (m, k) => (k in values ? String(values[k]) : m));
  // Numbers and dates by the table's own patterns, not Intl: making Intl's formats cost the
  // first load more than drawing the whole curve.
  function number(value, decimals, signed) {
    let text = Math.abs(value).toFixed(decimals);
    const zero = Number(text) === 0;
    text = text.replace(".", T.decimal);
    if (value < 0 && !zero) return T.minus + text;
    return signed && !zero ? "+" + text : text;
  }
  const two = (n) => String(n).padStart(2, "0");
  function dateText(kind, d) {
    if (kind === "weekday") return T.weekdays[d.getDay()];
    return fill(T.dates[kind], {
      y: d.getFullYear(), m: two(d.getMonth() + 1), d: two(d.getDate()),
      H: two(d.getHours()), M: two(d.getMinutes()), S: two(d.getSeconds()),
    });
  }
  const seconds = (iso) => Date.parse(iso) / 1000;
  // Today's time alone, another day's with its date; to the second for a reading, to the
  // minute for a row.
  function localTime(iso, toMinute) {
    const d = new Date(iso);
    if (new Date().toDateString() !== d.toDateString()) return dateText("dateTime", d);
    return dateText(toMinute ? "minute" : "time", d);
  }
  function duration(s) {
    s = Math.max(0, Math.round(s));
    if (s < 120) return fill(T.seconds, { n: s });
    if (s < 7200) return fill(T.minutes, { n: Math.floor(s / 60) });
    if (s < 2 * 86400) return fill(T.hours, { n: Math.floor(s / 3600) });
    return fill(T.days, { n: Math.floor(s / 86400) });
  }
  function pressure(hpa, unit) {
    return number(hpa * UNITS[unit].factor, UNITS[unit].decimals) + " " + unit;
  }

  function storedUnit() {
    try {
      const unit = localStorage.getItem("vt310.unit");
      if (unit in UNITS) return unit;
    } catch (e) { /* storage refused: the default serves */ }
    return "hPa";
  }

  // The span may come in the address (…/#28d), so a wall tablet's bookmark opens on its own.
  const hashSpan = location.hash.slice(1);
  const view = { span: SPANS.includes(hashSpan) ? hashSpan : "24h", end: null, unit: storedUnit() };  // end null: the newest minute, followed
  const live = { reading: null, lastNew: 0, arrived: 0, lost: false, mode: "stream" };
  let curve = null;
  let curveProblem = "";

  // ---- the live reading -------------------------------------------------------------------

  function shownState() {
    if (live.lost) return "lost";
    const r = live.reading;
    if (!r) return "waiting";
    if (r.state === "live" && performance.now() - live.lastNew > STALE_CYCLES * (r.pace_ms || 1000)) return "stale";
    return r.state;
  }

  // The age as the server counted it, grown by the time since it came: a tablet whose clock
  // is off still tells the right age.
  function readingAge(r) {
    if (!r || !r.taken) return null;
    if (typeof r.age_seconds === "number") return r.age_seconds + (performance.now() - live.arrived) / 1000;
    return Math.max(0, (Date.now() - Date.parse(r.taken)) / 1000);
  }

  function renderLive() {
    const r = live.reading;
    const state = shownState();
    document.body.dataset.state = state;
    const age = readingAge(r);
    $("state").textContent = fill(T.state[state] || "", { age: duration(age === null ? 0 : age) });
    const unit = view.unit;
    const qnh = r && r.qnh_hpa !== null && r.qnh_hpa !== undefined && r.height_m !== null;
    $("label").textContent = qnh ? fill(T.label_qnh, { height: r.height_m }) : T.label_station;
    const shown = r ? (qnh ? r.qnh_hpa : r.hpa) : null;
    $("number").textContent = shown === null ? T.no_pressure : number(shown * UNITS[unit].factor, UNITS[unit].decimals);
    $("unit-shown").textContent = unit;
    $("station-beside").hidden = !(qnh && r.hpa !== null);
    if (qnh && r.hpa !== null) $("station-beside").textContent = fill(T.station_beside, { value: pressure(r.hpa, unit) });
    $("instrument").textContent = r && r.serial
      ? fill(T.instrument, { serial: r.serial }) + (r.service ? ", " + fill(T.service, { service: r.service }) : "")
      : T.instrument_none;
    $("time").textContent = r && r.taken ? fill(T.taken, { time: localTime(r.taken) }) : "";
    $("age").textContent = age === null ? "" : "(" + fill(T.age, { age: duration(age) }) + ")";
    renderTendency(r);
    renderAlarms(r);
    const problem = r && r.archive_problem;
    $("archive-problem").hidden = !problem;
    if (problem) $("archive-problem").textContent = fill(T.archive_problem, { problem: problem });
    renderAlternative();
  }

  function renderTendency(r) {
    const t = r && r.tendency;
    $("tendency").textContent = t
      ? fill(T.tendency_line, { change: number(t.change_hpa, 1, true), code: t.code }) + (t.description ? ": " + t.description : "")
      : r && r.tendency_why ? fill(T.tendency_none, { why: r.tendency_why }) : "";
    $("tendency-words").textContent = t ? t.words : "";
    $("tendency-span").textContent = t && !t.exact && t.from && t.to
      ? fill(T.tendency_span, { from: dateText("minute", new Date(t.from)), to: dateText("minute", new Date(t.to)) })
      : "";
  }

  function renderAlarms(r) {
    const alarms = (r && r.alarms) || [];
    const box = $("alarms");
    const text = alarms.map((a) => a.kind + a.level + a.summary + a.onset).join("|");
    if (box.dataset.shown === text) return;  // a live region re-read at every push would drown the reader
    box.dataset.shown = text;
    box.replaceChildren(...alarms.map((a) => {
      const p = document.createElement("p");
      p.className = a.level === "critical" ? "critical" : "warning";
      p.textContent = (T.alarm_level[a.level] || a.level) + ": " + (a.summary || T.alarm_kind[a.kind] || a.kind) +
        (a.onset ? " (" + fill(T.alarm_since, { time: localTime(a.onset) }) + ")" : "");
      return p;
    }));
    box.hidden = alarms.length === 0;
  }

  function onReading(r) {
    const before = live.reading;
    if (!before || r.sequence !== before.sequence || r.serial !== before.serial) live.lastNew = performance.now();
    live.reading = r;
    live.arrived = performance.now();
    document.body.dataset.sequence = r.sequence;
    renderLive();
    // A curve asked before any instrument was heard may be of another one, or of none.
    if (curve && r.serial && curve.serial !== r.serial && askedSerial !== r.serial && !(curve.runs || []).length) loadCurve();
  }

  function setLost(lost) {
    if (live.lost === lost) return;
    live.lost = lost;
    renderLive();
    if (!lost && (!curve || curveProblem)) loadCurve();  // what failed while away is asked again
  }

  // Pushed over server-sent events; the browser reconnects by itself. When that keeps failing
  // (the push cap reached, a proxy that holds the stream back) the page asks for the reading at
  // the pace instead, and now and then tries the push again.
  let source = null;
  let failures = 0;
  let pollTimer = 0;
  let silentTimer = 0;
  let polls = 0;

  function startStream() {
    live.mode = "stream";
    document.body.dataset.mode = "stream";
    clearTimeout(pollTimer);
    const stream = new EventSource("api/stream");
    source = stream;
    let opened = false, heard = false;
    stream.addEventListener("reading", (event) => {
      heard = true;
      failures = 0;
      setLost(false);
      onReading(JSON.parse(event.data));
    });
    stream.onopen = () => {
      opened = true;
      heard = false;
      setLost(false);
      // The server sends the reading as soon as a stream opens: one that stays silent is held
      // back on its way.
      clearTimeout(silentTimer);
      silentTimer = setTimeout(() => { if (source === stream && !heard) fallBack(); }, SILENT_STREAM_MS);
    };
    stream.onerror = () => {
      if (opened) setLost(true);  // a stream that dropped; a refused one is told by the polls
      opened = false;
      if (++failures >= STREAM_FAILURES || stream.readyState === EventSource.CLOSED) fallBack();
    };
  }

  function fallBack() {
    clearTimeout(silentTimer);
    if (source) source.close();
    source = null;
    startPolling();
  }

  function startPolling() {
    live.mode = "poll";
    document.body.dataset.mode = "poll";
    polls = 0;
    poll();
  }

  async function poll() {
    try {
      const response = await fetch("api/reading", { cache: "no-store" });
      if (!response.ok) throw new Error(response.status);
      const r = await response.json();
      setLost(false);
      onReading(r);
      if (++polls >= POLLS_BEFORE_STREAM) {
        failures = 0;
        startStream();
        return;
      }
    } catch (e) {
      setLost(true);
    }
    const pace = live.reading ? live.reading.pace_ms || 1000 : 1000;
    pollTimer = setTimeout(poll, Math.max(1000, pace));
  }

  // ---- the barograph ----------------------------------------------------------------------

  const canvas = $("chart");
  const MARGIN = { left: 58, right: 12, top: 16, bottom: 38 };  // CSS pixels

  function plotWidth() {
    const ratio = window.devicePixelRatio || 1;
    const css = canvas.clientWidth - MARGIN.left - MARGIN.right;
    return Math.min(4000, Math.max(50, Math.round(css * ratio)));
  }

  function serialAsked() {
    if (live.reading && live.reading.serial) return live.reading.serial;
    return curve && curve.serial ? curve.serial : null;
  }

  let curveToken = 0;
  let curveTimer = 0;
  let askedSerial = null;
  async function loadCurve() {
    const token = ++curveToken;
    clearTimeout(curveTimer);
    curveTimer = setTimeout(loadCurve, CURVE_EVERY_MS);
    const query = new URLSearchParams({ span: view.span, width: plotWidth(), unit: view.unit });
    const serial = serialAsked();
    if (serial) query.set("serial", serial);
    askedSerial = serial;
    if (view.end !== null) query.set("end", view.end);
    if (!curve) showMessage(T.loading);
    try {
      const response = await fetch("api/columns?" + query, { cache: "no-store" });
      if (!response.ok) throw new Error(await response.text());
      const answer = await response.json();
      if (token !== curveToken) return;
      curve = answer;
      curveProblem = "";
    } catch (e) {
      if (token !== curveToken) return;
      curveProblem = T.chart_failed;
    }
    draw();
    renderStatistics();
    renderAlternative();
    renderMoves();
  }

  function showMessage(text) {
    $("chart-message").textContent = text;
    $("chart-message").hidden = !text;
  }

  function colours() {
    const style = getComputedStyle(document.documentElement);
    const c = (name) => style.getPropertyValue(name).trim();
    return {
      fg: c("--fg"), muted: c("--muted"), grid: c("--grid"), live: c("--live"), liveBand: c("--live-band"),
      memory: c("--memory"), memoryBand: c("--memory-band"), warning: c("--warning"),
      warningMark: c("--warning-mark"), critical: c("--critical"), criticalMark: c("--critical-mark"),
    };
  }

  // Ticks of the time axis on the wall clock of the browser's zone: whole hours and local
  // midnights, so a summer-time change moves no tick off its hour.
  function timeTicks(start, end, span) {
    const ticks = [];
    const d = new Date(start * 1000);
    let next, label, keep = () => true;
    if (span === "1y") {
      d.setDate(1); d.setHours(0, 0, 0, 0);
      next = () => d.setMonth(d.getMonth() + 1);
      label = () => [dateText("month", d), ""];
    } else if (span === "7d" || span === "28d") {
      d.setHours(0, 0, 0, 0);
      next = () => d.setDate(d.getDate() + 1);
      label = () => (span === "7d" ? [dateText("weekday", d), dateText("day", d)] : [dateText("day", d), ""]);
    } else {
      const every = span === "3h" ? 30 : 180;  // minutes
      d.setMinutes(0, 0, 0);
      next = () => d.setMinutes(d.getMinutes() + 30);
      keep = () => (d.getHours() * 60 + d.getMinutes()) % every === 0;
      label = (first) => [dateText("minute", d), first || (d.getHours() === 0 && d.getMinutes() === 0) ? dateText("day", d) : ""];
    }
    for (let guard = 0; guard < 800 && d.getTime() < end * 1000; next(), guard++) {
      if (d.getTime() >= start * 1000 && keep()) ticks.push({ t: d.getTime() / 1000, label: label(ticks.length === 0) });
    }
    return ticks;
  }

  function draw() {
    const ratio = window.devicePixelRatio || 1;
    const w = Math.round(canvas.clientWidth * ratio);
    const h = Math.round(canvas.clientHeight * ratio);
    if (canvas.width !== w) canvas.width = w;
    if (canvas.height !== h) canvas.height = h;
    const g = canvas.getContext("2d");
    g.clearRect(0, 0, w, h);
    const col = colours();
    const left = MARGIN.left * ratio, top = MARGIN.top * ratio;
    const plotW = w - left - MARGIN.right * ratio, plotH = h - top - MARGIN.bottom * ratio;
    let drawn = 0, first = null;
    const message = curveProblem || (curve && (curve.problem || curve.note)) || "";
    if (curve && curve.axis && plotW > 0 && plotH > 0) {
      const axis = curve.axis;
      const start = seconds(curve.start), end = seconds(curve.end);
      const xOf = (x) => left + (x * plotW) / curve.width;
      const xAt = (t) => left + ((t - start) * plotW) / (end - start);
      const yOf = (v) => top + ((axis.high - v) * plotH) / (axis.high - axis.low);
      g.font = 12 * ratio + "px system-ui, sans-serif";
      g.lineWidth = Math.max(1, ratio);
      // The pressure axis, as the server laid it out.
      g.textAlign = "right"; g.textBaseline = "middle";
      for (const value of axis.labels) {
        const y = Math.round(yOf(value)) + 0.5;
        g.strokeStyle = col.grid; g.beginPath(); g.moveTo(left, y); g.lineTo(left + plotW, y); g.stroke();
        g.fillStyle = col.muted; g.fillText(number(value, axis.decimals), left - 6 * ratio, y);
      }
      // The time axis; a label that would overlap the one before goes without.
      g.textAlign = "center"; g.textBaseline = "top";
      let labelEnd = -Infinity;
      for (const tick of timeTicks(start, end, curve.span)) {
        const x = Math.round(xAt(tick.t)) + 0.5;
        g.strokeStyle = col.grid; g.beginPath(); g.moveTo(x, top); g.lineTo(x, top + plotH); g.stroke();
        const half = (Math.max(g.measureText(tick.label[0]).width, g.measureText(tick.label[1]).width) + 8 * ratio) / 2;
        if (x - half > labelEnd && x + half <= w) {
          g.fillStyle = col.muted;
          g.fillText(tick.label[0], x, top + plotH + 4 * ratio);
          if (tick.label[1]) g.fillText(tick.label[1], x, top + plotH + 18 * ratio);
          labelEnd = x + half;
        }
      }
      // Alarm episodes: a band over the plot from onset to end (or to now), and a mark of its
      // own shape at the onset, so the level does not rest on colour alone.
      for (const e of curve.episodes || []) {
        const x0 = Math.max(left, xAt(seconds(e.onset)));
        const x1 = Math.min(left + plotW, e.end ? xAt(seconds(e.end)) : left + plotW);
        if (x1 < left || x0 > left + plotW) continue;
        const critical = e.level === "critical";
        g.fillStyle = critical ? col.critical : col.warning;
        g.fillRect(x0, top, Math.max(x1 - x0, ratio), plotH);
        const s = 6 * ratio;
        g.beginPath();
        if (critical) { g.moveTo(x0, top - s); g.lineTo(x0 + s, top); g.lineTo(x0, top + s); g.lineTo(x0 - s, top); }
        else { g.moveTo(x0 - s, top - s); g.lineTo(x0 + s, top - s); g.lineTo(x0, top + s * 0.6); }
        g.closePath();
        g.fillStyle = critical ? col.criticalMark : col.warningMark;
        g.strokeStyle = g.fillStyle;
        if (critical) g.fill(); else g.stroke();
      }
      // The runs: each one's band, then its mean. Nothing joins two runs, so a gap stays open.
      g.save();
      g.beginPath(); g.rect(left, top, plotW, plotH); g.clip();
      for (const run of curve.runs || []) {
        const c = run.columns;
        if (!c.length) continue;
        const memory = run.source === "memory";
        g.fillStyle = memory ? col.memoryBand : col.liveBand;
        g.beginPath();
        c.forEach((p, i) => (i ? g.lineTo(xOf(p[0]), yOf(p[3])) : g.moveTo(xOf(p[0]), yOf(p[3]))));
        for (let i = c.length - 1; i >= 0; i--) g.lineTo(xOf(c[i][0]), yOf(c[i][2]));
        g.closePath();
        g.fill();
        g.strokeStyle = memory ? col.memory : col.live;
        g.lineWidth = (memory ? 1.5 : 2) * ratio;
        g.setLineDash(memory ? [5 * ratio, 3 * ratio] : []);
        g.beginPath();
        c.forEach((p, i) => (i ? g.lineTo(xOf(p[0]), yOf(p[1])) : g.moveTo(xOf(p[0]), yOf(p[1]))));
        if (c.length === 1) g.lineTo(xOf(c[0][0]) + ratio, yOf(c[0][1]));
        g.stroke();
        drawn += c.length;
        first = first === null ? c[0][0] / curve.width : Math.min(first, c[0][0] / curve.width);
      }
      g.restore();
      g.strokeStyle = col.muted; g.lineWidth = ratio; g.setLineDash([]);
      g.strokeRect(left, top, plotW, plotH);
    }
    showMessage(message || (curve ? "" : T.loading));
    canvas.dataset.columns = drawn;
    canvas.dataset.first = first === null ? "" : first.toFixed(3);  // where the oldest column drawn stands, 0..1
    canvas.dataset.span = curve ? curve.span : "";
    canvas.dataset.draws = (Number(canvas.dataset.draws) || 0) + 1;
    if (drawn && !performance.getEntriesByName("drawn").length) performance.mark("drawn");
  }

  function renderStatistics() {
    const list = $("stats");
    const s = curve && curve.statistics;
    const unit = curve ? curve.unit : view.unit;
    const decimals = (UNITS[unit] || UNITS.hPa).decimals;
    const value = (v) => number(v, decimals) + " " + unit;
    const rows = [];
    if (s && s.rows && s.highest && s.lowest) {
      rows.push([T.stats_highest, fill(T.stats_at, { value: value(s.highest.value), time: localTime(s.highest.time, true) })]);
      rows.push([T.stats_lowest, fill(T.stats_at, { value: value(s.lowest.value), time: localTime(s.lowest.time, true) })]);
      if (s.mean !== null) rows.push([T.stats_mean, value(s.mean)]);
      if (s.change !== null) rows.push([T.stats_change, number(s.change, decimals, true) + " " + unit]);
    } else {
      rows.push(["", T.stats_none]);
    }
    list.replaceChildren(...rows.map(([term, text]) => {
      const div = document.createElement("div");
      const dt = document.createElement("dt");
      const dd = document.createElement("dd");
      dt.textContent = term;
      dd.textContent = text;
      if (term) div.append(dt);
      div.append(dd);
      return div;
    }));
    const csv = $("csv");
    if (curve && curve.start && curve.end) {
      const query = new URLSearchParams({ from: curve.start, to: curve.end, step: curve.row_minutes || 1 });
      if (curve.serial) query.set("serial", curve.serial);
      csv.href = "api/minutes.csv?" + query;
    }
  }

  // What the canvas shows, in words: for a screen reader, and as the canvas's own label.
  function renderAlternative() {
    const r = live.reading;
    const parts = [];
    const shown = r ? (r.qnh_hpa !== null && r.qnh_hpa !== undefined ? r.qnh_hpa : r.hpa) : null;
    parts.push(shown === null ? T.alt_value_none : fill(T.alt_value, { value: pressure(shown, view.unit) }));
    if (r && r.tendency) parts.push(fill(T.alt_tendency, { words: r.tendency.words }));
    const span = T.spans[view.span];
    const s = curve && curve.statistics;
    if (s && s.rows && s.highest && s.lowest) {
      const d = (UNITS[curve.unit] || UNITS.hPa).decimals;
      parts.push(fill(T.alt_span, { span: span, high: number(s.highest.value, d) + " " + curve.unit, low: number(s.lowest.value, d) + " " + curve.unit }));
    } else if (curve) {
      parts.push(fill(T.alt_span_none, { span: span }));
    }
    if (curve && curve.episodes && curve.episodes.length) parts.push(fill(T.alt_alarms, { count: curve.episodes.length }));
    const text = parts.join(" ");
    if ($("chart-text").textContent !== text) {
      $("chart-text").textContent = text;
      canvas.setAttribute("aria-label", fill(T.chart_label, { span: span }) + ". " + text);
    }
  }

  // ---- moving the view --------------------------------------------------------------------

  function nowSeconds() { return Math.floor(Date.now() / 1000); }

  let viewMoves = 0;  // counts the moves, so a slow Home gives way to a move made meanwhile
  function setView(span, end) {
    ++viewMoves;
    if (end !== null && end >= nowSeconds()) end = null;  // reaching the newest minute follows it again
    const changed = span !== view.span || end !== view.end;
    view.span = span;
    view.end = end;
    history.replaceState(null, "", "#" + span);
    if (changed) loadCurve();
    renderMoves();
  }
  function scroll(fraction) {
    const end = view.end === null ? nowSeconds() : view.end;
    setView(view.span, Math.round(end + fraction * SPAN_SECONDS[view.span]));
  }
  function zoom(step) {
    const i = Math.min(SPANS.length - 1, Math.max(0, SPANS.indexOf(view.span) + step));
    setView(SPANS[i], view.end);
  }

  // The oldest row: a year's hours at a time, back until a year holds none.
  async function toOldest() {
    const moves = viewMoves;
    let end = nowSeconds(), oldest = null;
    for (let year = 0; year < 30; year++) {
      const query = new URLSearchParams({ span: "1y", width: 50, end: end });
      if (serialAsked()) query.set("serial", serialAsked());
      const response = await fetch("api/columns?" + query, { cache: "no-store" });
      if (!response.ok) break;
      const answer = await response.json();
      const first = (answer.runs || []).find((run) => run.columns.length);
      if (!first) break;
      oldest = seconds(answer.start) + (first.columns[0][0] / answer.width) * SPAN_SECONDS["1y"];
      end = seconds(answer.start);
    }
    if (oldest !== null && moves === viewMoves) setView(view.span, Math.ceil(oldest) + SPAN_SECONDS[view.span]);
  }

  function renderMoves() {
    for (const button of $("spans").children) button.setAttribute("aria-pressed", String(button.dataset.span === view.span));
    $("newer").disabled = view.end === null;
    $("newest").disabled = view.end === null;
    $("scrolled").hidden = view.end === null;
  }

  function onKey(event) {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const target = event.target;
    if (target && (target.tagName === "INPUT" || target.tagName === "SELECT" || target.tagName === "TEXTAREA")) return;
    const keys = {
      ArrowLeft: () => scroll(-0.25), ArrowRight: () => scroll(0.25),
      "+": () => zoom(-1), "=": () => zoom(-1), "-": () => zoom(1),
      Home: () => toOldest(), End: () => setView(view.span, null),
      1: () => setView("3h", view.end), 2: () => setView("24h", view.end), 3: () => setView("7d", view.end),
      4: () => setView("28d", view.end), 5: () => setView("1y", view.end),
    };
    if (!(event.key in keys)) return;
    event.preventDefault();
    keys[event.key]();
  }

  // A swipe drags the paper: to the right shows what came before. Two fingers spread apart
  // show a shorter span, pinched together a longer one.
  function touchMoves() {
    const down = new Map();  // pointer id -> where it went down and where it is
    let pinch = null;        // the two fingers' distance when the second went down
    const distance = () => {
      const [a, b] = [...down.values()];
      return Math.hypot(a.x - b.x, a.y - b.y);
    };
    canvas.addEventListener("pointerdown", (e) => {
      down.set(e.pointerId, { x0: e.clientX, y0: e.clientY, x: e.clientX, y: e.clientY });
      pinch = down.size === 2 ? distance() : null;
    });
    canvas.addEventListener("pointermove", (e) => {
      const p = down.get(e.pointerId);
      if (p) { p.x = e.clientX; p.y = e.clientY; }
    });
    const up = (e) => {
      const p = down.get(e.pointerId);
      if (!p) return;
      if (e.type === "pointercancel") { down.clear(); pinch = null; return; }
      p.x = e.clientX; p.y = e.clientY;
      if (pinch !== null && down.size === 2) {
        const ratio = distance() / Math.max(1, pinch);
        if (ratio > 1.3) zoom(-1); else if (ratio < 0.77) zoom(1);
        pinch = null;
        down.clear();  // the other finger's lifting is no swipe
        return;
      }
      down.delete(e.pointerId);
      const dx = p.x - p.x0, dy = p.y - p.y0;
      const plot = canvas.clientWidth - MARGIN.left - MARGIN.right;
      if (Math.abs(dx) < 30 || Math.abs(dx) < Math.abs(dy) || plot <= 0) return;
      scroll(-dx / plot);
    };
    canvas.addEventListener("pointerup", up);
    canvas.addEventListener("pointercancel", up);
  }

  // ---- start ------------------------------------------------------------------------------

  function build() {
    document.documentElement.lang = T.lang;
    document.title = T.title;
    $("title").textContent = T.title;
    $("unit-legend").textContent = T.unit_legend;
    $("tendency-heading").textContent = T.tendency_heading;
    $("chart-heading").textContent = T.chart_heading;
    $("older").textContent = T.older;
    $("newer").textContent = T.newer;
    $("newest").textContent = T.newest;
    $("scrolled").textContent = T.scrolled;
    $("stats-heading").textContent = T.stats_heading;
    $("csv").textContent = T.csv;
    $("keys").textContent = T.keys;
    $("spans").setAttribute("aria-label", T.span_legend);
    for (const span of SPANS) {
      const button = document.createElement("button");
      button.type = "button";
      button.dataset.span = span;
      button.textContent = T.spans[span];
      button.addEventListener("click", () => setView(span, view.end));
      $("spans").append(button);
    }
    for (const [cls, text] of [["live", T.legend_live], ["memory", T.legend_memory],
      ["warning", T.legend_warning], ["critical", T.legend_critical]]) {
      const li = document.createElement("li");
      li.className = cls;
      li.textContent = text;
      $("legend").append(li);
    }
    for (const input of document.querySelectorAll("input[name=unit]")) {
      input.checked = input.value === view.unit;
      input.addEventListener("change", () => {
        view.unit = input.value;
        try { localStorage.setItem("vt310.unit", view.unit); } catch (e) { /* kept for this visit only */ }
        renderLive();
        loadCurve();
      });
    }
    $("older").addEventListener("click", () => scroll(-0.25));
    $("newer").addEventListener("click", () => scroll(0.25));
    $("newest").addEventListener("click", () => setView(view.span, null));
    document.addEventListener("keydown", onKey);
    touchMoves();
    let resized = 0;
    window.addEventListener("resize", () => {
      draw();
      clearTimeout(resized);
      resized = setTimeout(() => { if (curve && curve.width !== plotWidth()) loadCurve(); }, 400);
    });
    window.matchMedia("(prefers-color-scheme: dark)").addEventListener("change", draw);
    window.addEventListener("hashchange", () => {
      const span = location.hash.slice(1);
      if (SPANS.includes(span)) setView(span, view.end);
    });
    setInterval(renderLive, 1000);  // the age, and staleness judged here when pushes stop
  }

  loadCurve();  // first: the curve is what takes longest to come
  build();
  renderMoves();
  renderLive();
  startStream();
})();

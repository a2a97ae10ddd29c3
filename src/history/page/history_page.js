// Draws the charts of the rowprobe-history page from its JSON data block.
// Each chart element gets data-points, data-marks and data-day-points from its latest draw,
// and #rp-status data-state "drawn" (or "failed") with data-errors: what the page really drew.
(function () {
  "use strict";

  var status = document.getElementById("rp-status");
  var errors = 0;
  var violations = 0;

  function noteError(text) {
    errors++;
    status.setAttribute("data-errors", String(errors));
    var line = document.createElement("p");
    line.className = "rp-error";
    line.textContent = "The page failed: " + text;
    document.body.insertBefore(line, document.body.firstChild);
  }
  window.addEventListener("error", function (e) { noteError(String(e.message)); });
  document.addEventListener("securitypolicyviolation", function (e) {
    violations++;
    status.setAttribute("data-violations", String(violations));
    noteError("blocked " + e.blockedURI);
  });

  // Durations as the terminal view writes them: "850ns", "1.5µs", "4.68307ms", "1m0s".
  function fraction(whole, rest, digits) {
    var text = String(rest);
    while (text.length < digits) text = "0" + text;
    text = text.replace(/0+$/, "");
    return text ? whole + "." + text : String(whole);
  }
  function duration(ns) {
    if (ns == null || !isFinite(ns)) return "–";
    ns = Math.round(ns);
    if (ns === 0) return "0s";
    var sign = ns < 0 ? "-" : "";
    ns = Math.abs(ns);
    if (ns < 1e3) return sign + ns + "ns";
    if (ns < 1e6) return sign + fraction(Math.floor(ns / 1e3), ns % 1e3, 3) + "µs";
    if (ns < 1e9) return sign + fraction(Math.floor(ns / 1e6), ns % 1e6, 6) + "ms";
    var hours = Math.floor(ns / 3.6e12);
    var minutes = Math.floor((ns % 3.6e12) / 6e10);
    var rest = ns % 6e10;
    var text = fraction(Math.floor(rest / 1e9), rest % 1e9, 9) + "s";
    if (hours > 0) return sign + hours + "h" + minutes + "m" + text;
    if (minutes > 0) return sign + minutes + "m" + text;
    return sign + text;
  }

  function two(n) { return n < 10 ? "0" + n : String(n); }
  // The browser's local time with its offset; milliseconds only where the time has them.
  function timeText(seconds) {
    var d = new Date(seconds * 1000);
    var ms = d.getMilliseconds(), msText = "";
    if (ms !== 0) {
      msText = String(ms);
      while (msText.length < 3) msText = "0" + msText;
      msText = "." + msText;
    }
    var east = -d.getTimezoneOffset(), abs = Math.abs(east);
    var offset = east === 0 ? "Z" : (east < 0 ? "-" : "+") + two(Math.floor(abs / 60)) + ":" + two(abs % 60);
    return d.getFullYear() + "-" + two(d.getMonth() + 1) + "-" + two(d.getDate()) + "T" +
      two(d.getHours()) + ":" + two(d.getMinutes()) + ":" + two(d.getSeconds()) + msText + offset;
  }

  var markColor = { result: "#8e44ad", rows: "#2f9e44" };

  // One x axis for runs and day lines. Runs keep duplicates (two runs may start together);
  // a day is a level line from its start to just before its end, broken where days are missing,
  // and cut to the runs' time span so that the runs fill the chart.
  var dayGap = 86400;
  function align(q, log) {
    var runX = q.x;
    var first = q.first, last = q.last;
    var dayX = [], dayMedian = [], dayP95 = [];
    for (var i = 0; i < q.days.length; i++) {
      var day = q.days[i];
      var from = Math.max(day[0], first), to = Math.min(day[1] - 1, last);
      if (to < from) continue;
      if (i > 0 && q.days[i - 1][1] < day[0]) {
        dayX.push(q.days[i - 1][1]); dayMedian.push(null); dayP95.push(null);
      }
      dayX.push(from, to);
      dayMedian.push(day[2], day[2]);
      dayP95.push(day[3], day[3]);
    }
    var runSeries = q.bucketed ? [q.med, q.min, q.max] : [q.y];
    var x = [], runIndex = [], columns = runSeries.map(function () { return []; });
    var median = [], p95 = [];
    var a = 0, b = 0;
    function value(v) { return log && v <= 0 ? null : v; }
    // Bucket middles lie inside the runs' span: the first and last run's instants, without
    // values, keep the axis (and every change mark) reaching from the first run to the last.
    function edge(at) {
      x.push(at); runIndex.push(-1);
      for (var s = 0; s < columns.length; s++) columns[s].push(undefined);
      median.push(undefined); p95.push(undefined);
    }
    if (runX.length > 0 && first < runX[0] && (dayX.length === 0 || first < dayX[0])) edge(first);
    while (a < runX.length || b < dayX.length) {
      var takeRun = b >= dayX.length || (a < runX.length && runX[a] <= dayX[b]);
      if (takeRun && a > 0 && runX[a] - runX[a - 1] > dayGap) {
        // A day or more without runs: the line breaks there rather than bridging it.
        x.push(runX[a - 1] + 1); runIndex.push(-1);
        for (var g = 0; g < columns.length; g++) columns[g].push(null);
        median.push(undefined); p95.push(undefined);
      }
      if (takeRun) {
        x.push(runX[a]); runIndex.push(a);
        for (var s = 0; s < runSeries.length; s++) columns[s].push(value(runSeries[s][a]));
        median.push(undefined); p95.push(undefined);
        a++;
      } else {
        x.push(dayX[b]); runIndex.push(-1);
        for (var t = 0; t < runSeries.length; t++) columns[t].push(undefined);
        median.push(dayMedian[b] === null ? null : value(dayMedian[b]));
        p95.push(dayP95[b] === null ? null : value(dayP95[b]));
        b++;
      }
    }
    if (runX.length > 0 && last > x[x.length - 1]) edge(last);
    return { data: [x].concat(columns, [median, p95]), runIndex: runIndex };
  }

  function resultName(q, index) {
    var name = q.results[index];
    return name === undefined ? "?" : name;
  }

  function markText(q, m) {
    var parts = [];
    if (m[1] & 1) parts.push("result " + resultName(q, m[4]) + " → " + resultName(q, m[5]));
    if (m[1] & 2) parts.push("rows " + m[2] + " → " + m[3]);
    var more = m[6] > 1 ? " (and " + (m[6] - 1) + " more changes near it)" : "";
    return m[7] + ": " + parts.join(", ") + more;
  }

  // The marks at the cursor: a binary search for the first mark at or after the left edge.
  function firstMarkFrom(marks, seconds) {
    var lo = 0, hi = marks.length;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (marks[mid][0] < seconds) lo = mid + 1; else hi = mid;
    }
    return lo;
  }

  // Marks sit in a strip of their own above the plot, result changes in its upper half and
  // row-count changes in its lower half, so a result that changes at every run cannot hide
  // the line; only while few are in view does each also get a faint line across the plot.
  var stripHeight = 14, fewMarks = 100;
  function drawMarks(u, q, el) {
    var ctx = u.ctx;
    var x0 = u.scales.x.min, x1 = u.scales.x.max;
    var top = u.bbox.top, height = u.bbox.height;
    var pxRatio = window.devicePixelRatio || 1, strip = stripHeight * pxRatio;
    var from = firstMarkFrom(q.marks, x0), to = from;
    var drawn = 0;
    for (; to < q.marks.length && q.marks[to][0] <= x1; to++) drawn += q.marks[to][6];
    ctx.save();
    ctx.lineWidth = Math.max(1, pxRatio);
    var lastPixel = [-1, -1];
    for (var i = from; i < to; i++) {
      var m = q.marks[i];
      var px = Math.round(u.valToPos(m[0], "x", true));
      for (var k = 0; k < 2; k++) {
        if (!(m[1] & (k + 1)) || px === lastPixel[k]) continue;  // one line per pixel and kind
        lastPixel[k] = px;
        ctx.strokeStyle = k === 0 ? markColor.result : markColor.rows;
        ctx.globalAlpha = 1;
        ctx.beginPath();
        ctx.moveTo(px + 0.5, top - strip + k * strip / 2);
        ctx.lineTo(px + 0.5, top - strip + (k + 1) * strip / 2 - pxRatio);
        ctx.stroke();
        if (to - from <= fewMarks) {
          ctx.globalAlpha = 0.35;
          ctx.setLineDash(k === 0 ? [] : [4, 3]);
          ctx.beginPath();
          ctx.moveTo(px + 0.5, top);
          ctx.lineTo(px + 0.5, top + height);
          ctx.stroke();
          ctx.setLineDash([]);
        }
      }
    }
    ctx.restore();
    el.setAttribute("data-marks", String(drawn));
  }

  function countShown(u, first, last) {
    var count = 0, x0 = u.scales.x.min, x1 = u.scales.x.max;
    var xs = u.data[0], ys = u.data[first];
    for (var i = 0; i < xs.length; i++) {
      if (xs[i] >= x0 && xs[i] <= x1 && ys[i] != null) count++;
    }
    if (last !== undefined) {
      var zs = u.data[last], extra = 0;
      for (var j = 0; j < xs.length; j++) {
        if (xs[j] >= x0 && xs[j] <= x1 && zs[j] != null) extra++;
      }
      return [count, extra];
    }
    return count;
  }

  function makeChart(q, box, log) {
    var chartEl = box.querySelector(".rp-chart");
    var info = box.querySelector(".rp-info");
    var aligned = align(q, log);
    var n = q.bucketed ? 3 : 1;
    var series = [{ value: function (u, v) { return v == null ? "–" : timeText(v); } }];
    function durationValue(u, v) { return v == null ? "–" : duration(v); }
    if (q.bucketed) {
      series.push({ label: "median of bucket", stroke: "#1c64b5", width: 1.5, value: durationValue });
      series.push({ label: "min", stroke: "#7fa8d8", width: 1, value: durationValue });
      series.push({ label: "max", stroke: "#7fa8d8", width: 1, value: durationValue });
    } else {
      series.push({ label: "execution time", stroke: "#1c64b5", width: 1, value: durationValue,
                    points: { size: 4, fill: "#1c64b5" } });
    }
    // Without spanGaps the explicit nulls (a day without runs, days that are not adjacent)
    // break a line; the other series' places (undefined here) do not.
    series.push({ label: "daily median", stroke: "#e67700", width: 2, value: durationValue, points: { show: false } });
    series.push({ label: "daily p95", stroke: "#c92a2a", width: 1.5, dash: [6, 4], value: durationValue,
                  points: { show: false } });

    var opts = {
      width: Math.max(320, box.clientWidth - 8),
      height: 320,
      padding: [stripHeight + 8, null, null, null],
      series: series,
      scales: { x: { time: true }, y: log ? { distr: 3, log: 10 } : { range: function (u, min, max) {
        return [0, max > 0 ? max * 1.05 : 1]; } } },
      axes: [{}, { size: 80, values: function (u, vals) {
        return vals.map(function (v) { return v == null ? "" : duration(v); }); } }],
      bands: q.bucketed ? [{ series: [3, 2], fill: "rgba(28,100,181,0.12)" }] : [],
      cursor: { drag: { x: true, y: false } },
      hooks: {
        draw: [function (u) {
          drawMarks(u, q, chartEl);
          var shown = countShown(u, 1, n + 1);
          chartEl.setAttribute("data-points", String(shown[0]));
          chartEl.setAttribute("data-day-points", String(shown[1]));
        }],
        setCursor: [function (u) {
          var idx = u.cursor.idx, left = u.cursor.left;
          var text = "";
          if (idx != null && aligned.runIndex[idx] >= 0) {
            var r = aligned.runIndex[idx];
            if (q.bucketed) {
              text = timeText(q.x[r]) + ": " + q.n[r] + " runs, min " + duration(q.min[r]) + ", median " +
                duration(q.med[r]) + ", max " + duration(q.max[r]);
            } else {
              text = timeText(q.x[r]) + ": " + duration(q.y[r]) + ", " + q.rows[r] + " rows, result " +
                resultName(q, q.result[r]);
            }
          }
          if (left != null && left >= 0) {
            var from = u.posToVal(left - 4, "x"), to = u.posToVal(left + 4, "x");
            var i = firstMarkFrom(q.marks, from);
            if (i < q.marks.length && q.marks[i][0] <= to) text += (text ? " · " : "") + "change at " + markText(q, q.marks[i]);
          }
          info.textContent = text || "\u00a0";
        }]
      }
    };
    return new uPlot(opts, aligned.data, chartEl);
  }

  function listChanges(q, box) {
    var details = box.querySelector(".rp-changes");
    if (!details) return;
    var body = details.querySelector("tbody");
    // Filled when first opened, so a history of many changes costs nothing until asked for.
    details.addEventListener("toggle", function () {
      if (!details.open || body.childNodes.length > 0) return;
      var rows = document.createDocumentFragment();
      var earlier = q.changeCount - q.changes.length;
      if (earlier > 0) {
        var note = document.createElement("tr"), cell = document.createElement("td");
        cell.colSpan = 3;
        cell.textContent = earlier + " earlier changes not listed";
        note.appendChild(cell);
        rows.appendChild(note);
      }
      for (var i = 0; i < q.changes.length; i++) {
        var m = q.changes[i], tr = document.createElement("tr");
        var cells = [m[7], (m[1] & 1) ? resultName(q, m[4]) + " → " + resultName(q, m[5]) : "",
                     (m[1] & 2) ? m[2] + " → " + m[3] : String(m[3])];
        for (var c = 0; c < cells.length; c++) {
          var td = document.createElement("td");
          td.textContent = cells[c];
          tr.appendChild(td);
        }
        rows.appendChild(tr);
      }
      body.appendChild(rows);
    });
  }

  function start() {
    var data = JSON.parse(document.getElementById("rp-data").textContent);
    var boxes = document.querySelectorAll(".rp-query");
    var charts = [];
    for (var i = 0; i < boxes.length; i++) {
      (function (box, q) {
        var toggle = box.querySelector(".rp-log");
        var chart = { plot: makeChart(q, box, toggle.checked) };
        toggle.addEventListener("change", function () {
          chart.plot.destroy();
          chart.plot = makeChart(q, box, toggle.checked);
        });
        listChanges(q, box);
        charts.push({ box: box, chart: chart, q: q });
      })(boxes[i], data[Number(boxes[i].getAttribute("data-index"))]);
    }
    window.addEventListener("resize", function () {
      for (var j = 0; j < charts.length; j++) {
        charts[j].chart.plot.setSize({ width: Math.max(320, charts[j].box.clientWidth - 8), height: 320 });
      }
    });
    var done = function () { status.setAttribute("data-state", errors > 0 ? "failed" : "drawn"); };
    if (location.hash === "#exercise") {
      // After the charts' first layout, which the chart library does in a later task.
      setTimeout(function () { exercise(charts); done(); }, 0);
    } else {
      done();
    }
  }

  // With #exercise in the address (the browser test uses it), do what a reader would: point at
  // each chart's first change mark and open each list of changes.
  function exercise(charts) {
    for (var i = 0; i < charts.length; i++) {
      var u = charts[i].chart.plot, q = charts[i].q;
      if (q.marks.length > 0) {
        u.setCursor({ left: u.valToPos(q.marks[0][0], "x"), top: 10 });
      }
      charts[i].box.querySelector(".rp-changes").open = true;
    }
  }

  document.addEventListener("DOMContentLoaded", function () {
    try {
      start();
    } catch (e) {
      noteError(String(e && e.message ? e.message : e));
      status.setAttribute("data-state", "failed");
    }
  });
})();

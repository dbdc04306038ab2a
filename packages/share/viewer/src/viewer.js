// The family site's tree page. The page names the tree file and the person
// to centre on in data attributes of #tree; this script fetches the file,
// draws it with topola and reports how it went in data-state ("drawn", or
// "error" with a message a visitor can read).
import { createChart, DetailedRenderer, gedcomToJson, HourglassChart } from 'topola';

function show(root, state, message) {
  root.dataset.state = state;
  const status = root.querySelector('.status');
  if (status) status.textContent = message;
}

async function loadTree(source) {
  let response;
  try {
    response = await fetch(source, { credentials: 'same-origin' });
  } catch (e) {
    throw new Error('The family tree file could not be loaded.');
  }
  if (!response.ok) throw new Error(`The family tree file could not be loaded (HTTP ${response.status}).`);
  return response.text();
}

// The person named on the page, else ?indi= in the address, else the first one.
function focusOf(root, json) {
  const asked = root.dataset.focus || new URLSearchParams(window.location.search).get('indi') || '';
  const id = asked.replace(/^@|@$/g, '');
  return json.indis.some((indi) => indi.id === id) ? id : json.indis[0].id;
}

async function draw(root) {
  const json = gedcomToJson(await loadTree(root.dataset.gedcom || 'family.ged'));
  if (json.indis.length === 0) throw new Error('This family tree has no people in it yet.');
  const chart = createChart({
    json,
    chartType: HourglassChart,
    renderer: DetailedRenderer,
    svgSelector: '#chart',
    animate: false,
    updateSvgSize: true,
    // A click on a person centres the tree on them.
    indiCallback: (info) => chart.render({ startIndi: info.id }),
  });
  chart.render({ startIndi: focusOf(root, json) });
  show(root, 'drawn', '');
}

function start() {
  const root = document.getElementById('tree');
  if (!root) return;
  draw(root).catch((e) => {
    show(root, 'error', e instanceof Error ? e.message : 'The family tree could not be drawn.');
  });
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', start);
} else {
  start();
}

/* Shared by the panels: elements made as text nodes, colours from the theme, number formats,
   tidy axis steps, the tooltip, the theme toggle and the message to the program. */
var SVGNS = 'http://www.w3.org/2000/svg';
function $(id) { return document.getElementById(id); }
function el(tag, cls, texto) {
  var e = document.createElement(tag);
  if (cls) e.className = cls;
  if (texto !== undefined && texto !== null) e.textContent = String(texto);
  return e;
}
function sv(tag, at) {
  var e = document.createElementNS(SVGNS, tag);
  if (at) for (var k in at) if (at.hasOwnProperty(k)) e.setAttribute(k, at[k]);
  return e;
}
function svTexto(x, y, texto, at) {
  var t = sv('text', at || {});
  t.setAttribute('x', x); t.setAttribute('y', y);
  t.textContent = String(texto);
  return t;
}
function limpar(e) { while (e && e.firstChild) e.removeChild(e.firstChild); }

var __cores = {};
function cor(nome) {
  if (!(nome in __cores))
    __cores[nome] = getComputedStyle(document.documentElement).getPropertyValue('--' + nome).trim() || '#888';
  return __cores[nome];
}
function limparCores() { __cores = {}; }
function corSerie(i) { return cor('s' + ((i % 8) + 1)); }

function fmtMoeda(v) {
  return 'R$ ' + Number(v || 0).toLocaleString('pt-BR', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
}
function fmtMoedaCurta(v) {
  var a = Math.abs(v);
  if (a >= 1e6) return 'R$ ' + (v / 1e6).toLocaleString('pt-BR', { maximumFractionDigits: 1 }) + ' mi';
  if (a >= 1e3) return 'R$ ' + (v / 1e3).toLocaleString('pt-BR', { maximumFractionDigits: 1 }) + ' mil';
  return 'R$ ' + Number(v).toLocaleString('pt-BR', { maximumFractionDigits: 0 });
}
function fmtInt(v) { return Number(v || 0).toLocaleString('pt-BR', { maximumFractionDigits: 0 }); }
function fmtQtd(v) { return Number(v || 0).toLocaleString('pt-BR', { maximumFractionDigits: 3 }); }
function fmtPct(v, c) { return Number(v || 0).toLocaleString('pt-BR', { minimumFractionDigits: c === undefined ? 1 : c, maximumFractionDigits: c === undefined ? 1 : c }); }
function fmtData(iso) { if (!iso) return ''; var p = String(iso).split('-'); return p[2] + '/' + p[1] + '/' + p[0]; }
function dataDe(iso) { var p = String(iso).split('-'); return new Date(+p[0], +p[1] - 1, +p[2]); }

/* Tidy step: 1, 2, 2.5, 5 or 10 times the power of ten not above the raw step. */
function escala(max, divs) {
  if (!(max > 0)) return { passo: 1 / divs, topo: 1 };
  var bruto = max / divs;
  var p = Math.pow(10, Math.floor(Math.log10(bruto)));
  var mult = [1, 2, 2.5, 5, 10], passo = p * 10;
  for (var i = 0; i < mult.length; i++) if (mult[i] * p >= bruto - 1e-12) { passo = mult[i] * p; break; }
  return { passo: passo, topo: Math.ceil(max / passo - 1e-9) * passo };
}

function mostrarDica(ev, texto) {
  var d = $('dica'); if (!d) return;
  d.textContent = texto; d.style.display = 'block';
  var x = ev.clientX + 14, y = ev.clientY + 14;
  if (x + d.offsetWidth > window.innerWidth) x = ev.clientX - d.offsetWidth - 10;
  if (y + d.offsetHeight > window.innerHeight) y = ev.clientY - d.offsetHeight - 10;
  d.style.left = x + 'px'; d.style.top = y + 'px';
}
function esconderDica() { var d = $('dica'); if (d) d.style.display = 'none'; }
function comDica(e, texto) {
  e.addEventListener('mousemove', function (ev) { mostrarDica(ev, typeof texto === 'function' ? texto() : texto); });
  e.addEventListener('mouseleave', esconderDica);
}

/* The program's bridge: absent in an ordinary browser, where nothing is sent. */
function enviar(obj) {
  try {
    if (window.varejo && typeof window.varejo.postMessage === 'function') {
      window.varejo.postMessage(JSON.stringify(obj));
      return true;
    }
  } catch (e) {}
  return false;
}

function temaAtual() { return document.documentElement.getAttribute('data-tema') === 'escuro' ? 'escuro' : 'claro'; }
function aplicarIconeTema(bt) { if (bt) bt.textContent = temaAtual() === 'escuro' ? '\u2600' : '\u263E'; }
function alternarTema(bt, redesenhar) {
  var novo = temaAtual() === 'escuro' ? 'claro' : 'escuro';
  document.documentElement.setAttribute('data-tema', novo);
  try { localStorage.setItem('dashTema', novo); } catch (e) {}
  limparCores(); aplicarIconeTema(bt);
  if (redesenhar) redesenhar();
}
/* Printing forces the light palette: redraw in it, then back. */
function prepararImpressao(redesenhar) {
  var antes = null;
  window.addEventListener('beforeprint', function () {
    antes = temaAtual();
    if (antes !== 'claro') { document.documentElement.setAttribute('data-tema', 'claro'); limparCores(); if (redesenhar) redesenhar(); }
  });
  window.addEventListener('afterprint', function () {
    if (antes && antes !== 'claro') { document.documentElement.setAttribute('data-tema', antes); limparCores(); if (redesenhar) redesenhar(); }
    antes = null;
  });
}
function larguraDe(e, min) { var w = e ? e.clientWidth : 0; return Math.max(w || 0, min || 320); }
